// The bench server's JSON API and event stream through real HTTP on
// loopback, against simulated supplies on two roads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "tests/e2e/serve/serve_fixture.h"

namespace {

using nlohmann::json;
using servetest::eventually;
using servetest::ServedBench;

bool hasReadings(const ServedBench &bench) {
    const json b = bench.get("/api/v1/bench");
    if (!b.is_object()) return false;
    for (const json &s : b["supplies"])
        if (!s["readAt"].is_number()) return false;
    return true;
}

TEST(ServeApi, ShowsTheBenchAndCarriesOutEveryOperationOnBothRoads) {
    ServedBench bench;
    ASSERT_TRUE(bench.ok()) << bench.why();
    ASSERT_TRUE(eventually([&] { return hasReadings(bench); }));
    const json b = bench.get("/api/v1/bench");
    EXPECT_EQ(b["station"], "test-bench");
    ASSERT_EQ(b["supplies"].size(), 3u);
    for (const json &s : b["supplies"]) {
        SCOPED_TRACE(s.dump());
        EXPECT_TRUE(s["up"].get<bool>());
        EXPECT_FALSE(s["output"].get<bool>());  // opened in its safe state
        EXPECT_EQ(s["voltsSet"], 0.0);
    }
    EXPECT_EQ(b["supplies"][2]["resource"], "GPIB1::7::0");

    const struct {
        std::string path;
        json body;
    } steps[] = {{"a/voltage", {{"volts", 5}}}, {"a/current", {{"amps", 1}}},
                 {"a/output", {{"on", true}}},  {"c/voltage", {{"volts", 10.5}}},
                 {"c/output", {{"on", true}}},  {"a/invalidate", json::object()}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.path);
        auto res = bench.post("/api/v1/supplies/" + step.path, step.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << res->body;
    }
    EXPECT_TRUE(bench.gateway().shows("gpib 5 <- \"SOUR:VOLT 5.000\""));
    EXPECT_TRUE(bench.gateway().shows("gpib 5 <- \"OUTP:START\""));
    EXPECT_TRUE(bench.vxi11().shows("\"SOUR:VOLT 10.500\"")) << bench.vxi11().text();
    // 5 V into the simulator's 10 ohm load: 0.5 A, under the 1 A setpoint.
    EXPECT_TRUE(eventually([&] {
        const json a = bench.supply("a");
        return a["volts"] == 5.0 && a["amps"] == 0.5;
    })) << bench.supply("a").dump();
    const json a = bench.supply("a");
    EXPECT_TRUE(a["output"].get<bool>());
    EXPECT_EQ(a["voltsSet"], 5.0);
    EXPECT_EQ(a["ampsSet"], 1.0);

    auto query = bench.post("/api/v1/supplies/a/query", {{"command", "OUTP?"}});
    ASSERT_TRUE(query);
    EXPECT_EQ(json::parse(query->body)["reply"], "START") << query->body;

    auto one = bench.post("/api/v1/supplies/a/standby", json::object());
    ASSERT_TRUE(one);
    EXPECT_EQ(one->status, 200);
    EXPECT_FALSE(bench.supply("a")["output"].get<bool>());
    EXPECT_TRUE(bench.supply("c")["output"].get<bool>());
    auto all = bench.post("/api/v1/standby", json::object());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->status, 200) << all->body;
    const json stoodBy = json::parse(all->body);
    for (const json &s : stoodBy["supplies"]) {
        EXPECT_FALSE(s["output"].get<bool>()) << s.dump();
        EXPECT_EQ(s["voltsSet"], 0.0);
    }
    const std::string vxi = bench.vxi11().text();
    EXPECT_NE(vxi.find("\"OUTP:STOP\"", vxi.find("\"OUTP:START\"")), std::string::npos) << vxi;
}

TEST(ServeApi, RefusesWithAFittingStatusAndAReason) {
    ServedBench bench;
    ASSERT_TRUE(bench.ok()) << bench.why();
    const std::string port = std::to_string(bench.port());
    const std::string bearer = "Bearer " + bench.token();
    const struct Case {
        const char *what;
        std::string path;
        std::string body;
        httplib::Headers headers;
        int status;
        const char *says;
    } cases[] = {
        {"above the limit",
         "a/voltage",
         R"({"volts": 12.5})",
         {},
         409,
         "above the bench limit of 12 V"},
        {"below zero", "a/current", R"({"amps": -1})", {}, 409, "below 0"},
        {"not JSON", "a/voltage", R"({"volts": )", {}, 400, "not a JSON object"},
        {"no value", "a/voltage", R"({})", {}, 400, "a number"},
        {"a string", "a/voltage", R"({"volts": "5"})", {}, 400, "a number"},
        {"not finite", "a/voltage", R"({"volts": 1e999})", {}, 400, ""},
        {"unknown supply", "zz/voltage", R"({"volts": 1})", {}, 404, "No supply called"},
        {"unknown operation", "a/explode", "", {}, 404, "No operation"},
        {"raw not allowed", "b/query", R"({"command": "*IDN?"})", {}, 403, "allowRaw"},
        {"two messages", "a/write", R"({"command": "OUTP ON\nVOLT 50"})", {}, 400, "printable"},
        {"no token", "a/voltage", R"({"volts": 1})", {{"Authorization", ""}}, 401, "token"},
        {"wrong token",
         "a/voltage",
         R"({"volts": 1})",
         {{"Authorization", "Bearer 00"}},
         401,
         "token"},
        {"other site",
         "a/output",
         R"({"on": true})",
         {{"Origin", "http://evil.example"}},
         403,
         "Cross-site"},
        {"rebound name",
         "a/output",
         R"({"on": true})",
         {{"Host", "evil.example:" + port}},
         403,
         "Wrong Host"},
        {"too big", "a/voltage", std::string(size_t{70} * 1024, ' '), {}, 413, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Client client("127.0.0.1", bench.port());
        httplib::Headers headers = c.headers;
        if (headers.find("Authorization") == headers.end())
            headers.emplace("Authorization", bearer);
        auto res = client.Post(("/api/v1/supplies/" + c.path).c_str(), headers, c.body,
                               "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
        EXPECT_NE(res->body.find(c.says), std::string::npos) << res->body;
    }
    // Nothing refused reached a supply, and the server still serves.
    const json a = bench.supply("a");
    EXPECT_EQ(a["voltsSet"], 0.0);
    EXPECT_FALSE(a["output"].get<bool>());
    EXPECT_FALSE(bench.gateway().shows("SOUR:VOLT 12.500"));
    EXPECT_FALSE(bench.gateway().shows("OUTP:START"));
}

TEST(ServeApi, TheTokenComesOnceInTheUrlThenInACookie) {
    ServedBench bench;
    ASSERT_TRUE(bench.ok()) << bench.why();
    struct stat st = {};
    ASSERT_EQ(stat(bench.tokenFile().c_str(), &st), 0) << bench.tokenFile();
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(servetest::readFile(bench.tokenFile()), bench.token() + "\n");

    auto client = bench.client(false);
    auto entry = client->Get(("/?token=" + bench.token()).c_str());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->status, 303);
    EXPECT_EQ(entry->get_header_value("Location"), "/");
    const std::string cookie = entry->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
    auto page = client->Get("/", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<html"), std::string::npos);
    auto without = client->Get("/");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->status, 401);
}

TEST(ServeApi, TheTokenFileShunsARuntimeFolderOthersMayWriteTo) {
    ServedBench bench({}, 12, "/tmp");  // world-writable: another user could plant a link there
    ASSERT_TRUE(bench.ok()) << bench.why();
    const std::string privateFolder = "/tmp/vtxctl-" + std::to_string(getuid()) + "/";
    EXPECT_EQ(bench.tokenFile().rfind(privateFolder, 0), 0u) << bench.tokenFile();
    struct stat st = {};
    ASSERT_EQ(lstat(privateFolder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ServeApi, TheEventStreamCarriesASetAsItHappens) {
    ServedBench bench;
    ASSERT_TRUE(bench.ok()) << bench.why();
    std::atomic<bool> opened{false}, sawSet{false}, sawReading{false};
    std::thread stream([&] {
        auto client = bench.client();
        std::string all;
        client->Get("/api/v1/events", [&](const char *data, size_t size) {
            all.append(data, size);
            opened = all.find("event: bench\n") != std::string::npos;
            sawReading = all.find("event: reading\n") != std::string::npos;
            for (size_t at = all.find("event: state\ndata: "); at != std::string::npos;
                 at = all.find("event: state\ndata: ", at + 1)) {
                const size_t start = at + 19;
                const json s = json::parse(all.substr(start, all.find('\n', start) - start));
                if (s["name"] == "c" && s["voltsSet"] == 7.25) sawSet = true;
            }
            return !(sawSet && sawReading);
        });
    });
    ASSERT_TRUE(eventually([&] { return opened.load(); }));
    auto res = bench.post("/api/v1/supplies/c/voltage", {{"volts", 7.25}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(eventually([&] { return sawSet && sawReading; }));
    if (!(sawSet && sawReading)) bench.server().signal(SIGTERM);  // ends the stream
    stream.join();
}

TEST(ServeApi, MetricsAreOpenMetricsText) {
    ServedBench bench;
    ASSERT_TRUE(bench.ok()) << bench.why();
    ASSERT_TRUE(eventually([&] { return hasReadings(bench); }));
    ASSERT_EQ(bench.post("/api/v1/supplies/b/voltage", {{"volts", 3}})->status, 200);
    ASSERT_EQ(bench.post("/api/v1/supplies/b/current", {{"amps", 1}})->status, 200);
    ASSERT_EQ(bench.post("/api/v1/supplies/b/output", {{"on", true}})->status, 200);
    std::string text;
    ASSERT_TRUE(eventually([&] {
        auto res = bench.client()->Get("/metrics");
        text = res ? res->body : "";
        return text.find("vtx_supply_measured_volts{station=\"test-bench\",supply=\"b\"} 3\n") !=
               std::string::npos;
    })) << text;
    for (const char *line :
         {"# TYPE vtx_supply_measured_volts gauge\n", "# UNIT vtx_supply_measured_volts volts\n",
          "vtx_supply_up{station=\"test-bench\",supply=\"c\"} 1\n",
          "vtx_supply_output_on{station=\"test-bench\",supply=\"b\"} 1\n",
          "# TYPE vtx_supply_errors counter\n",
          "vtx_supply_errors_total{station=\"test-bench\",supply=\"a\"} 0\n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(text.find(line), std::string::npos) << text;
    }
    EXPECT_EQ(text.substr(text.size() - 6), "# EOF\n");
    auto res = bench.client()->Get("/metrics");
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("application/openmetrics-text", 0), 0u);
    EXPECT_EQ(bench.client(false)->Get("/metrics")->status, 401);
}

}  // namespace
