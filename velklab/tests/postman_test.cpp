// The HTTP transport against a loopback server.
#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "velklab/src/postman.h"

namespace velklab {
namespace {

namespace proto = ulvo::protocol;

class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + " " + req.path + " [" + req.body +
                                "] env=" + req.get_header_value("X-Fennik-Environment"),
                            "text/plain");
        };
        server_.Get("/echo", echo);
        server_.Post("/echo", echo);
        server_.Delete("/echo", echo);
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(R"({"status":"failure","message":"no such user"})", "application/json");
        });
        server_.Get("/latin", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("caf\xe9", "text/plain; charset=ISO-8859-1");
        });
        server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            res.set_content("late", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 2000 && !server_.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void TearDown() override {
        server_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(Loopback, MethodsBodiesAndHeaders) {
    Postman postman;
    const proto::Headers env{{"X-Fennik-Environment", "main"}};
    struct Case {
        proto::HttpMethod method;
        std::string body;
        proto::Headers headers;
        std::string answer;
    } cases[] = {
        {proto::HttpMethod::Get, "", {}, "GET /echo [] env="},
        {proto::HttpMethod::Post, R"({"a":1})", env, R"(POST /echo [{"a":1}] env=main)"},
        {proto::HttpMethod::Delete, "", env, "DELETE /echo [] env=main"},
    };
    for (const auto& c : cases) {
        auto r = postman.make_request(url("/echo"), c.method, c.body, c.headers);
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(*r, c.answer);
    }
}

TEST_F(Loopback, ErrorStatusBodiesAndCharsets) {
    Postman postman;
    EXPECT_EQ(postman.make_request(url("/missing"), proto::HttpMethod::Get, "", {}).value(),
              R"({"status":"failure","message":"no such user"})");
    EXPECT_EQ(postman.make_request(url("/latin"), proto::HttpMethod::Get, "", {}).value(),
              "caf\xc3\xa9");
}

TEST_F(Loopback, TimeOut) {
    Postman postman(std::chrono::milliseconds(200));
    auto r = postman.make_request(url("/slow"), proto::HttpMethod::Get, "", {});
    EXPECT_FALSE(r);
}

TEST(Postman, RefusedBeforeSending) {
    Postman postman;
    auto relative = postman.make_request("/users", proto::HttpMethod::Get, "", {});
    ASSERT_FALSE(relative);
    EXPECT_NE(relative.error().text.find("/users"), std::string::npos);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"", "x"}, {"bad name", "x"}, {"X-A", "a\r\nb"}, {"X:A", "x"}}) {
        auto r = postman.make_request("http://127.0.0.1:9/x", proto::HttpMethod::Get, "",
                                      {{name, value}});
        ASSERT_FALSE(r) << name;
        EXPECT_TRUE(r.error().text.starts_with("invalid HTTP header")) << r.error().text;
    }
    EXPECT_TRUE(check_header("X-Fennik-Environment", "main\tdev"));
}

TEST(Postman, InertEngineSide) {
    Postman postman;
    EXPECT_EQ(postman.snapshot_state("main"), std::nullopt);
    EXPECT_EQ(postman.restore_state("main", {}).value(), false);
    postman.set_memory("main", "k", "v");
    EXPECT_TRUE(postman.memory_values("main").empty());
    EXPECT_NE(dynamic_cast<Postman*>(postman.box_clone().get()), nullptr);
}

TEST(Postman, BodyDecoding) {
    EXPECT_EQ(decode_body("\xef\xbb\xbfhi", "text/plain; charset=latin1"), "hi");
    EXPECT_EQ(decode_body(std::string("\xff\xfeh\0i\0", 6), ""), "hi");
    EXPECT_EQ(decode_body(std::string("\xfe\xff\0h\0i", 6), ""), "hi");
    EXPECT_EQ(decode_body("a\xff", "text/plain; charset=unknown"), "a\xef\xbf\xbd");
    EXPECT_EQ(decode_body("\xe9", "text/plain; charset=\"iso-8859-1\""), "\xc3\xa9");
}

} // namespace
} // namespace velklab
