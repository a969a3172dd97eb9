// libvtxvisa.so's resource manager, locks, events and bus operations, loaded
// with dlopen: finding and parsing resources, locks between sessions, service
// requests, the status byte, trigger, remote/local and interface clear as
// bytes on the wire, and the formatted query.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/integration/visa/library_fixture.h"
#include "tests/integration/visa/loopback_peer.h"

namespace {

// Calls the library against loopback peers that play a GPIB gateway or a socket instrument, and
// compares status codes, outputs and the bytes that arrive. A test that needs a device creates the
// peer first, because its port goes into the board variable or the resource name, and then opens
// sessions on the manager from the fixture. Replies are queued before the call that reads them,
// and commands without an answer are waited for before the received bytes are compared. The text
// below is what the gateway receives ahead of all other commands in the bus test.
const std::string kSetup = "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 0\n";

class VisaSurface : public BundledVisa {
  protected:
    // A gateway for board 0 with instruments at primary addresses 5 and 7.
    void configureBoard(LoopbackPeer &gw) {
        // Giving an address a status byte makes it answer the listener check; an address without
        // one, such as 6, is not listed.
        gw.setStatusByte(5, 0);
        gw.setStatusByte(7, 0);
        // The manager is already open by now, so the variable has to be set before the first call
        // that needs the board.
        setenv("VTX_VISA_GPIB0", ("127.0.0.1:" + std::to_string(gw.port())).c_str(), 1);
    }
};

TEST_F(VisaSurface, FindListsBoardsAndTheInstrumentsThatAnswer) {
    LoopbackPeer gw(LoopbackPeer::Role::gateway);
    configureBoard(gw);
    using Names = std::vector<std::string>;
    // In these expressions "?" stands for one character and "*" repeats what precedes it, so "?*"
    // matches a run of characters. "(5|6)" finds only 5, as nothing answers at 6. An unclosed
    // bracket is an invalid expression, while a filter on attributes in braces is refused as
    // unsupported.
    const struct {
        const char *expr;
        ViStatus status;
        Names names;
    } rows[] = {
        // The machine's own serial ports are listed too: the rows leave them out.
        {"GPIB?*", VI_SUCCESS, {"GPIB0::INTFC", "GPIB0::5::INSTR", "GPIB0::7::INSTR"}},
        {"GPIB?*::INSTR", VI_SUCCESS, {"GPIB0::5::INSTR", "GPIB0::7::INSTR"}},
        {"GPIB0::(5|6)::INSTR", VI_SUCCESS, {"GPIB0::5::INSTR"}},
        {"TCPIP?*", VI_ERROR_RSRC_NFOUND, {}},
        {"GPIB[", VI_ERROR_INV_EXPR, {}},
        {"?*{VI_ATTR_GPIB_PRIMARY_ADDR==5}", VI_ERROR_NSUP_OPER, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.expr);
        ViStatus st = VI_SUCCESS;
        EXPECT_EQ(row.names, find(row.expr, &st));
        EXPECT_EQ(row.status, st);
    }
    // Every listing is a fresh listener check of every primary address, each
    // poll closed by a question the controller answers itself.
    std::string raw = gw.raw();
    // Addresses 0 and 30 are the two ends of the range of primary addresses, so both must show up
    // in the poll.
    EXPECT_NE(std::string::npos, raw.find("++spoll 0\n++ver\n"));
    EXPECT_NE(std::string::npos, raw.find("++spoll 30\n++ver\n"));
    // Without a list handle only the count and the first name come back.
    ViUInt32 count = 0;
    char desc[VI_FIND_BUFLEN] = "";
    // "GPIB?*INSTR" leaves out GPIB0::INTFC, so the count is 2, for addresses 5 and 7. With no
    // list handed out there is nothing to close.
    EXPECT_EQ(VI_SUCCESS, v().findRsrc(rm_, "GPIB?*INSTR", nullptr, &count, desc));
    EXPECT_EQ(2u, count);
    EXPECT_STREQ("GPIB0::5::INSTR", desc);
}

TEST_F(VisaSurface, FindWithoutBoardsFindsNothing) {
    // The environment the test was started from may name a board.
    unsetenv("VTX_VISA_GPIB0");
    // The outputs start with values that are wrong for an empty result, so the checks show that
    // the call resets them.
    ViFindList list = 99;
    ViUInt32 count = 99;
    char desc[VI_FIND_BUFLEN] = "x";
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, v().findRsrc(rm_, "GPIB?*", &list, &count, desc));
    EXPECT_EQ(VI_NULL, list);
    EXPECT_EQ(0u, count);
    EXPECT_STREQ("", desc);
    EXPECT_EQ(VI_ERROR_INV_OBJECT, v().findRsrc(rm_ + 1000, "?*", &list, &count, desc));
}

TEST_F(VisaSurface, ParseGivesTypeNumberClassAndCanonicalName) {
    // A missing board number becomes 0, and letter case is put right. Address 31 is one past the
    // last valid 30, INTFC takes no address, and a host name with a space or a port of 0 is
    // refused. The USB name gets another code, not found, rather than invalid. The types in the
    // rows are 1 for GPIB, 4 for serial and 6 for TCP/IP.
    const struct {
        const char *name;
        ViStatus status;
        ViUInt16 type, number;
        const char *cls, *expanded;
    } rows[] = {
        {"TCPIP::127.0.0.1::5025::SOCKET", VI_SUCCESS, 6, 0, "SOCKET",
         "TCPIP0::127.0.0.1::5025::SOCKET"},
        {"tcpip2::bench-1.lab::1::socket", VI_SUCCESS, 6, 2, "SOCKET",
         "TCPIP2::bench-1.lab::1::SOCKET"},
        {"GPIB::5", VI_SUCCESS, 1, 0, "INSTR", "GPIB0::5::INSTR"},
        {"GPIB1::5::0::INSTR", VI_SUCCESS, 1, 1, "INSTR", "GPIB1::5::0::INSTR"},
        {"gpib3::intfc", VI_SUCCESS, 1, 3, "INTFC", "GPIB3::INTFC"},
        {"GPIB0::31::INSTR", VI_ERROR_INV_RSRC_NAME, 0, 0, "", ""},
        {"GPIB0::5::INTFC", VI_ERROR_INV_RSRC_NAME, 0, 0, "", ""},
        {"TCPIP0::host name::1::SOCKET", VI_ERROR_INV_RSRC_NAME, 0, 0, "", ""},
        {"TCPIP0::h::0::SOCKET", VI_ERROR_INV_RSRC_NAME, 0, 0, "", ""},
        {"", VI_ERROR_INV_RSRC_NAME, 0, 0, "", ""},
        {"ASRL1::INSTR", VI_SUCCESS, 4, 1, "INSTR", "ASRL1::INSTR"},
        {"USB0::0x1234::0x5678::SN::INSTR", VI_ERROR_RSRC_NFOUND, 0, 0, "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ViUInt16 type = 0, number = 0;
        // The fixture names no resource file, so the "x" in alias must be replaced by an empty
        // string.
        char cls[VI_FIND_BUFLEN] = "", expanded[VI_FIND_BUFLEN] = "", alias[VI_FIND_BUFLEN] = "x";
        EXPECT_EQ(row.status, v().parseRsrcEx(rm_, row.name, &type, &number, cls, expanded, alias));
        if (row.status != VI_SUCCESS) continue;
        EXPECT_EQ(row.type, type);
        EXPECT_EQ(row.number, number);
        EXPECT_STREQ(row.cls, cls);
        EXPECT_STREQ(row.expanded, expanded);
        EXPECT_STREQ("", alias);
        EXPECT_EQ(VI_SUCCESS, v().parseRsrc(rm_, row.name, &type, &number));
    }
    // A null name gives the same code as a malformed one, even with null outputs.
    EXPECT_EQ(VI_ERROR_INV_RSRC_NAME, v().parseRsrc(rm_, nullptr, nullptr, nullptr));
}

TEST_F(VisaSurface, LocksKeepOtherSessionsOut) {
    LoopbackPeer peer(LoopbackPeer::Role::instrument);
    // Two sessions on one port are two holders of the same resource; the locks below count for the
    // resource, not for one connection.
    ViSession a = openSocket(peer), b = openSocket(peer);
    char key[VI_FIND_BUFLEN] = "";
    EXPECT_EQ(VI_SUCCESS, v().lock(a, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr));
    // A second lock by the holder nests. The count is now 2, so the first unlock below still
    // reports a nested lock, the second frees the resource and the third finds nothing to release.
    EXPECT_EQ(VI_SUCCESS_NESTED_EXCLUSIVE, v().lock(a, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr));
    // A write is refused with the locked code, whereas a lock request waits out its timeout, 50 ms
    // or none, and then reports a timeout.
    EXPECT_EQ(VI_ERROR_RSRC_LOCKED, write(b, "*CLS"));
    EXPECT_EQ(VI_ERROR_TMO, v().lock(b, VI_EXCLUSIVE_LOCK, 50, nullptr, nullptr));
    EXPECT_EQ(VI_ERROR_TMO, v().lock(b, VI_SHARED_LOCK, 0, nullptr, key));
    ViAccessMode state = 0;
    // Session b sees the exclusive lock although a holds it.
    EXPECT_EQ(VI_SUCCESS, v().getAttribute(b, VI_ATTR_RSRC_LOCK_STATE, &state));
    EXPECT_EQ(VI_EXCLUSIVE_LOCK, state);
    EXPECT_EQ(VI_SUCCESS, write(a, "*CLS"));
    EXPECT_EQ(VI_SUCCESS_NESTED_EXCLUSIVE, v().unlock(a));
    EXPECT_EQ(VI_SUCCESS, v().unlock(a));
    EXPECT_EQ(VI_ERROR_SESN_NLOCKED, v().unlock(a));

    // Shared: holders of the key share, others wait and time out.
    ViSession c = openSocket(peer);
    // A key that the caller supplies comes back unchanged in the output.
    EXPECT_EQ(VI_SUCCESS, v().lock(a, VI_SHARED_LOCK, 0, "bench-key", key));
    EXPECT_STREQ("bench-key", key);
    EXPECT_EQ(VI_SUCCESS, v().lock(b, VI_SHARED_LOCK, 0, "bench-key", key));
    EXPECT_EQ(VI_ERROR_TMO, v().lock(c, VI_SHARED_LOCK, 0, "other-key", key));
    EXPECT_EQ(VI_ERROR_RSRC_LOCKED, write(c, "*CLS"));
    EXPECT_EQ(VI_SUCCESS, write(b, "*CLS"));
    // Session b shares the lock at this point, so a does not get an exclusive one.
    EXPECT_EQ(VI_ERROR_TMO, v().lock(a, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr));
    // The value 3 is neither the exclusive nor the shared lock type.
    EXPECT_EQ(VI_ERROR_INV_LOCK_TYPE, v().lock(c, 3, 0, nullptr, nullptr));
    // Closing a holder releases its locks.
    EXPECT_EQ(VI_SUCCESS, v().close(a));
    // Both holders have to go before c may write: a and b shared the key.
    EXPECT_EQ(VI_SUCCESS, v().close(b));
    EXPECT_EQ(VI_SUCCESS, write(c, "*CLS"));

    // A lock asked for at open: granted, or the open fails.
    ViSession d = VI_NULL, e = VI_NULL;
    const std::string name = "TCPIP0::127.0.0.1::" + std::to_string(peer.port()) + "::SOCKET";
    EXPECT_EQ(VI_SUCCESS, v().open(rm_, name.c_str(), VI_EXCLUSIVE_LOCK, 0, &d));
    // At open the wait ends in the locked code, not in the timeout code that the lock call gives.
    EXPECT_EQ(VI_ERROR_RSRC_LOCKED, v().open(rm_, name.c_str(), VI_EXCLUSIVE_LOCK, 50, &e));
    // A failed open leaves no session handle behind.
    EXPECT_EQ(VI_NULL, e);
    EXPECT_EQ(VI_ERROR_RSRC_LOCKED, write(c, "*CLS"));
}

TEST_F(VisaSurface, EventsNeverEnabledAnswerTheStandardSuccessCodes) {
    LoopbackPeer peer(LoopbackPeer::Role::instrument);
    ViSession vi = openSocket(peer);
    // Disabling what was never enabled, or discarding from an empty queue, is a success with a
    // code of its own, so callers must not compare with VI_SUCCESS alone.
    EXPECT_EQ(VI_SUCCESS_EVENT_DIS, v().disableEvent(vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH));
    EXPECT_EQ(VI_SUCCESS_QUEUE_EMPTY, v().discardEvents(vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH));
    EXPECT_EQ(VI_ERROR_INV_EVENT, v().enableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL));
    // A mechanism mask of 0 names no mechanism and is an error.
    EXPECT_EQ(VI_ERROR_INV_MECH, v().disableEvent(vi, VI_ALL_ENABLED_EVENTS, 0));
    ViEventType type = 1;
    ViEvent event = 1;
    // With nothing enabled the wait fails with its own code, not a timeout, and the event handle,
    // preset to 1, is cleared.
    EXPECT_EQ(VI_ERROR_NENABLED, v().waitOnEvent(vi, VI_ALL_ENABLED_EVENTS, 0, &type, &event));
    EXPECT_EQ(VI_NULL, event);
    // A socket has no service requests, for any mechanism.
    EXPECT_EQ(VI_ERROR_INV_EVENT,
              v().installHandler(
                  vi, VI_EVENT_SERVICE_REQ,
                  [](ViSession, ViEventType, ViEvent, ViAddr) -> ViStatus { return VI_SUCCESS; },
                  nullptr));
}

TEST_F(VisaSurface, ServiceRequestIsQueuedWithItsStatusByte) {
    LoopbackPeer gw(LoopbackPeer::Role::gateway);
    configureBoard(gw);
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open("GPIB0::7::INSTR", &vi));
    // Service requests are offered through the queue only; the handler mechanism is refused.
    EXPECT_EQ(VI_ERROR_NSUP_MECH, v().enableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    ASSERT_EQ(VI_SUCCESS, v().enableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL));
    EXPECT_EQ(VI_SUCCESS_EVENT_EN, v().enableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL));
    ViEventType type = 0;
    ViEvent event = VI_NULL;
    // The status byte is still 0 from configureBoard, so there is no request and the 30 ms run
    // out.
    EXPECT_EQ(VI_ERROR_TMO, v().waitOnEvent(vi, VI_EVENT_SERVICE_REQ, 30, &type, &event));
    gw.setStatusByte(7, 0x50);  // RQS and MAV
    // The 2000 ms are an upper bound for the poll to notice the new byte.
    ASSERT_EQ(VI_SUCCESS, v().waitOnEvent(vi, VI_EVENT_SERVICE_REQ, 2000, &type, &event));
    EXPECT_EQ(VI_EVENT_SERVICE_REQ, type);
    ViEventType attr = 0;
    EXPECT_EQ(VI_SUCCESS, v().getAttribute(event, VI_ATTR_EVENT_TYPE, &attr));
    EXPECT_EQ(VI_EVENT_SERVICE_REQ, attr);
    // The event is an object of its own, and the caller has to close it.
    EXPECT_EQ(VI_SUCCESS, v().close(event));
    // The poll that found the request read the byte; viReadSTB hands it over.
    ViUInt16 stb = 0;
    // The first read returns the stored 0x50. The second asks the instrument again and gets 0x10,
    // which is 0x50 without the request bit 0x40.
    EXPECT_EQ(VI_SUCCESS, v().readSTB(vi, &stb));
    EXPECT_EQ(0x50, stb);
    EXPECT_EQ(VI_SUCCESS, v().readSTB(vi, &stb));
    EXPECT_EQ(0x10, stb);  // polled afresh: RQS cleared
    EXPECT_EQ(VI_SUCCESS, v().disableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE));
}

TEST_F(VisaSurface, BusOperationsReachTheGatewayAsItsCommands) {
    LoopbackPeer gw(LoopbackPeer::Role::gateway);
    configureBoard(gw);
    ViSession vi = VI_NULL, intfc = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open("GPIB0::5::INSTR", &vi));
    ASSERT_EQ(VI_SUCCESS, open("GPIB0::INTFC", &intfc));
    gw.setStatusByte(5, 16);
    ViUInt16 stb = 0;
    EXPECT_EQ(VI_SUCCESS, v().readSTB(vi, &stb));
    EXPECT_EQ(16, stb);
    EXPECT_EQ(VI_SUCCESS, v().assertTrigger(vi, VI_TRIG_PROT_DEFAULT));
    EXPECT_EQ(VI_ERROR_INV_PROT, v().assertTrigger(vi, 1));
    // The first three modes succeed, but only two of them show on the wire, as "++loc" and
    // "++llo"; VI_GPIB_REN_ASSERT adds no command. A known mode that the gateway cannot do gives
    // another code than the unknown 7.
    const struct {
        ViUInt16 mode;
        ViStatus status;
    } modes[] = {
        {VI_GPIB_REN_ADDRESS_GTL, VI_SUCCESS},
        {VI_GPIB_REN_ASSERT_LLO, VI_SUCCESS},
        {VI_GPIB_REN_ASSERT, VI_SUCCESS},
        {VI_GPIB_REN_DEASSERT, VI_ERROR_NSUP_MODE},
        {VI_GPIB_REN_ASSERT_ADDRESS, VI_ERROR_NSUP_MODE},
        {7, VI_ERROR_INV_MODE},
    };
    for (const auto &m : modes) EXPECT_EQ(m.status, v().gpibControlREN(vi, m.mode)) << m.mode;
    EXPECT_EQ(VI_SUCCESS, v().gpibSendIFC(intfc));
    // Interface clear belongs to the INTFC session and data to the INSTR session; each refuses the
    // other's operation.
    EXPECT_EQ(VI_ERROR_NSUP_OPER, v().gpibSendIFC(vi));
    EXPECT_EQ(VI_ERROR_NSUP_OPER, write(intfc, "*CLS"));
    // The whole stream is compared, so it also shows that the refused calls sent nothing and that
    // the address is set once for all the commands to instrument 5.
    const std::string expected = kSetup + "++ver\n++addr 5\n++spoll\n++trg\n++loc\n++llo\n++ifc\n";
    ASSERT_TRUE(gw.waitForRaw(expected.size()));  // the last commands need no answer
    EXPECT_EQ(expected, gw.raw());

    LoopbackPeer peer(LoopbackPeer::Role::instrument);
    ViSession sock = openSocket(peer);
    // In its default protocol a socket has no status byte. After the switch to 488.2 strings
    // below, the status read and the trigger go out as the text commands "*STB?" and "*TRG".
    EXPECT_EQ(VI_ERROR_NSUP_OPER, v().readSTB(sock, &stb));
    EXPECT_EQ(VI_ERROR_NSUP_OPER, v().gpibControlREN(sock, VI_GPIB_REN_ADDRESS_GTL));
    ASSERT_EQ(VI_SUCCESS, v().setAttribute(sock, VI_ATTR_IO_PROT, VI_PROT_4882_STRS));
    // The answer is decimal text with a sign, so "+66" has to come back as 66.
    peer.queueReply("+66\n");
    EXPECT_EQ(VI_SUCCESS, v().readSTB(sock, &stb));
    EXPECT_EQ(66, stb);
    EXPECT_EQ(VI_SUCCESS, v().assertTrigger(sock, VI_TRIG_PROT_DEFAULT));
    // The trigger has no reply to wait for, so the test waits until the peer holds both messages.
    ASSERT_TRUE(peer.waitForMessages(2));
    EXPECT_EQ((std::vector<std::string>{"*STB?\n", "*TRG\n"}), peer.messages());
}

TEST_F(VisaSurface, QueryfAndBufferedTransfers) {
    LoopbackPeer peer(LoopbackPeer::Role::instrument);
    ViSession vi = openSocket(peer);
    peer.queueReply("VX4000,SN7\n");
    char model[32] = "", rest[32] = "";
    // The arguments for the write format come first, then those for the read format. "%[^,]" stops
    // at the comma, the comma in the format consumes it, and "%t" takes the rest with its newline.
    // No width is given, so a reply must fit the 32-byte buffers.
    ASSERT_EQ(VI_SUCCESS, lib().variadic.viQueryf(vi, "%s\n", "%[^,],%t", "*IDN?", model, rest));
    EXPECT_STREQ("VX4000", model);
    EXPECT_STREQ("SN7\n", rest);
    ViUInt32 n = 0;
    // The bytes are held until the flush, so the two pieces of 5 and 6 bytes reach the peer as one
    // message, "MEAS:VOLT?" and a newline.
    ASSERT_EQ(VI_SUCCESS, v().bufWrite(vi, reinterpret_cast<ViConstBuf>("MEAS:"), 5, &n));
    EXPECT_EQ(5u, n);
    ASSERT_EQ(VI_SUCCESS, v().bufWrite(vi, reinterpret_cast<ViConstBuf>("VOLT?\n"), 6, &n));
    peer.queueReply("1.25\n");
    ASSERT_EQ(VI_SUCCESS, v().flush(vi, VI_WRITE_BUF));
    unsigned char buf[8];
    // Two of the five reply bytes fill the request, which gives the maximum count code. The other
    // three stay buffered, and the next read ends at the newline before its 8 bytes are full.
    EXPECT_EQ(VI_SUCCESS_MAX_CNT, v().bufRead(vi, buf, 2, &n));
    EXPECT_EQ("1.", std::string(reinterpret_cast<char *>(buf), n));
    EXPECT_EQ(VI_SUCCESS_TERM_CHAR, v().bufRead(vi, buf, sizeof buf, &n));
    EXPECT_EQ("25\n", std::string(reinterpret_cast<char *>(buf), n));
    ASSERT_TRUE(peer.waitForMessages(2));
    EXPECT_EQ((std::vector<std::string>{"*IDN?\n", "MEAS:VOLT?\n"}), peer.messages());
}

TEST_F(VisaSurface, IdentityAndTheNewAttributes) {
    ViUInt32 version = 0, visaVersion = 0;
    char manf[VI_FIND_BUFLEN] = "";
    EXPECT_EQ(VI_SUCCESS, v().getAttribute(rm_, VI_ATTR_RSRC_IMPL_VERSION, &version));
    // A VISA version holds the major number from bit 20 up, the minor from bit 8 and the sub-minor
    // below, so this value is 1.1.0.
    EXPECT_EQ((1u << 20) | (1u << 8), version);
    EXPECT_EQ(VI_SUCCESS, v().getAttribute(rm_, VI_ATTR_RSRC_SPEC_VERSION, &visaVersion));
    EXPECT_EQ(VI_SPEC_VERSION, visaVersion);
    EXPECT_EQ(VI_SUCCESS, v().getAttribute(rm_, VI_ATTR_RSRC_MANF_NAME, manf));
    // Searching backwards from position 0 can match only at the start, so more text may follow the
    // name.
    EXPECT_EQ(0, std::string(manf).rfind("vtx4000 project", 0));
    EXPECT_EQ(VI_ERROR_ATTR_READONLY, v().setAttribute(rm_, VI_ATTR_RSRC_IMPL_VERSION, 1));

    LoopbackPeer peer(LoopbackPeer::Role::instrument);
    ViSession vi = openSocket(peer);
    char text[VI_FIND_BUFLEN] = "";
    EXPECT_EQ(VI_SUCCESS, v().getAttribute(vi, VI_ATTR_RSRC_CLASS, text));
    EXPECT_STREQ("SOCKET", text);
    // The buffer still holds "SOCKET" from the call before, so the empty string must have been
    // written by this one.
    EXPECT_EQ(VI_SUCCESS, v().getAttribute(vi, VI_ATTR_TCPIP_HOSTNAME, text));
    EXPECT_STREQ("", text);  // a numeric address: no name, no reverse look-up
    ViUInt64 user = 0;
    // This value needs 33 bits, so it would come back changed if it were cut to 32.
    EXPECT_EQ(VI_SUCCESS, v().setAttribute(vi, VI_ATTR_USER_DATA_64, 0x123456789ull));
    EXPECT_EQ(VI_SUCCESS, v().getAttribute(vi, VI_ATTR_USER_DATA_64, &user));
    EXPECT_EQ(0x123456789ull, user);
    ViUInt16 prot = 0;
    EXPECT_EQ(VI_SUCCESS, v().getAttribute(vi, VI_ATTR_IO_PROT, &prot));
    EXPECT_EQ(VI_PROT_NORMAL, prot);
    // Here the attribute is known and only the value is refused, and the same goes for switching
    // keepalive on.
    EXPECT_EQ(VI_ERROR_NSUP_ATTR_STATE, v().setAttribute(vi, VI_ATTR_IO_PROT, 3));
    EXPECT_EQ(VI_ERROR_NSUP_ATTR_STATE, v().setAttribute(vi, VI_ATTR_TCPIP_KEEPALIVE, VI_TRUE));
    ViUInt32 size = 0, queue = 0;
    EXPECT_EQ(VI_SUCCESS, v().setBuf(vi, VI_READ_BUF, 777));
    EXPECT_EQ(VI_SUCCESS, v().getAttribute(vi, VI_ATTR_RD_BUF_SIZE, &size));
    EXPECT_EQ(777u, size);
    EXPECT_EQ(VI_SUCCESS, v().getAttribute(vi, VI_ATTR_MAX_QUEUE_LENGTH, &queue));
    EXPECT_EQ(50u, queue);
    // A socket has no register access, and the code says so even with a null output. On a handle
    // that is no session the invalid object code is given instead.
    EXPECT_EQ(VI_ERROR_NSUP_OPER, v().in8(vi, 0, 0, nullptr));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, v().in8(vi + 1000, 0, 0, nullptr));
}

}  // namespace
