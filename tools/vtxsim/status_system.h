// The IEEE 488.2 status reporting of the simulated supply: the standard
// event status register and its enable register, the questionable status
// register (SCPI) with condition, event and enable, the service request
// enable register, and the status byte that sums them up. Pure bookkeeping:
// the supply tells it what happened and whether its queues hold anything.
#ifndef VTX_TOOLS_VTXSIM_STATUS_SYSTEM_H
#define VTX_TOOLS_VTXSIM_STATUS_SYSTEM_H

#include <cstdint>

namespace vtxsim {

// Standard event status register bits.
enum Esr : std::uint8_t {
    kEsrOpc = 0x01,  // operation complete (*OPC)
    kEsrQye = 0x04,  // query error (-4xx)
    kEsrDde = 0x08,  // device-dependent error (-3xx)
    kEsrExe = 0x10,  // execution error (-2xx)
    kEsrCme = 0x20,  // command error (-1xx)
    kEsrPon = 0x80,  // power on
};

// Status byte bits.
enum Stb : std::uint8_t {
    kStbEav = 0x04,   // the error queue is not empty (SCPI)
    kStbQues = 0x08,  // questionable summary
    kStbMav = 0x10,   // message available: the output queue holds a reply
    kStbEsb = 0x20,   // event summary: ESR & ESE
    kStbRqs = 0x40,   // RQS in a serial poll, MSS in *STB?
};

// Questionable status bits.
enum Ques : std::uint16_t {
    kQuesVolt = 0x0001,  // over-voltage protection tripped
    kQuesCurr = 0x0002,  // over-current protection tripped
};

class StatusSystem {
  public:
    // What the supply's queues hold, for the summary bits.
    struct Queues {
        bool messageAvailable = false;
        bool errorAvailable = false;
    };

    // Power-on sets PON.
    StatusSystem() : esr_(kEsrPon) {}

    void setEvents(std::uint8_t bits) { esr_ |= bits; }
    // *ESR?: the register, cleared by reading.
    std::uint8_t readEsr();
    std::uint8_t ese() const { return ese_; }
    void setEse(std::uint8_t bits) { ese_ = bits; }
    std::uint8_t sre() const { return sre_; }
    // Bit 6 of the service request enable register cannot be set.
    void setSre(std::uint8_t bits) { sre_ = bits & static_cast<std::uint8_t>(~kStbRqs); }

    // A questionable condition arises (event latched) or ends.
    void raiseQuestionable(std::uint16_t bits);
    void endQuestionable(std::uint16_t bits) {
        quesCondition_ &= static_cast<std::uint16_t>(~bits);
    }
    std::uint16_t questionableCondition() const { return quesCondition_; }
    // STAT:QUES?: the event register, cleared by reading.
    std::uint16_t readQuestionableEvent();
    std::uint16_t questionableEnable() const { return quesEnable_; }
    void setQuestionableEnable(std::uint16_t bits) { quesEnable_ = bits; }

    // *CLS: the event registers (not the enables, not the conditions).
    void clearEvents();
    // STAT:PRES: the questionable enable register to 0.
    void preset() { quesEnable_ = 0; }

    // Re-evaluates the summary after any change: a new reason for service
    // (a bit of the status byte enabled in the SRE that was not set before)
    // raises RQS; RQS falls when no enabled reason is left.
    void update(Queues queues);
    // *STB?: the status byte with MSS in bit 6; nothing is cleared.
    std::uint8_t statusByte(Queues queues) const;
    // A serial poll: the status byte with RQS in bit 6, which the poll clears.
    std::uint8_t serialPoll(Queues queues);
    // True while the supply asserts SRQ.
    bool requestingService() const { return rqs_; }

  private:
    std::uint8_t summary(Queues queues) const;

    std::uint8_t esr_ = 0, ese_ = 0, sre_ = 0;
    std::uint16_t quesCondition_ = 0, quesEvent_ = 0, quesEnable_ = 0;
    bool rqs_ = false;
    bool wanted_ = false;  // an enabled reason for service was present at the last update
};

}  // namespace vtxsim

#endif
