// The HTTP transport against a loopback server.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A server on 127.0.0.1 that takes one connection, reads the request's head and answers with
// what its script sends. It gives up by itself after a few seconds, so no case can hang.
class RawServer {
public:
    class Conn {
    public:
        Conn(int fd, std::chrono::steady_clock::time_point end) : fd_(fd), end_(end) {}
        /// False once the client is gone or the server's time is up.
        bool send(std::string_view bytes) {
            while (!bytes.empty()) {
                if (std::chrono::steady_clock::now() >= end_) {
                    return false;
                }
                // The client's end of the connection shows as a hang-up; a client that
                // stopped reading would otherwise leave the send waiting for window.
                pollfd p{fd_, POLLOUT | POLLRDHUP, 0};
                if (::poll(&p, 1, 50) <= 0) {
                    continue;
                }
                if ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                    return false;
                }
                const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n <= 0) {
                    return false;
                }
                bytes.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        }
        bool drip(std::string_view bytes) {
            for (char c : bytes) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (!send(std::string_view(&c, 1))) {
                    return false;
                }
            }
            return true;
        }
        /// Nothing, until the client is gone.
        void wait_for_close() {
            char buf[256];
            while (std::chrono::steady_clock::now() < end_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) == 1 && ::recv(fd_, buf, sizeof buf, 0) <= 0) {
                    return;
                }
            }
        }
        /// `bytes` again and again until the client is gone.
        void endless(std::string_view bytes) {
            while (send(bytes)) {
            }
        }

    private:
        int fd_;
        std::chrono::steady_clock::time_point end_;
    };

    explicit RawServer(std::function<void(Conn&)> script) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
            ADD_FAILURE() << "no loopback listener";
            return;
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, script = std::move(script)] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 4000) != 1) {
                return;
            }
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                pollfd q{fd, POLLIN, 0};
                if (::poll(&q, 1, 2000) != 1) {
                    break;
                }
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    break;
                }
                head.append(buf, static_cast<std::size_t>(n));
            }
            Conn conn(fd, end);
            script(conn);
            ::close(fd);
        });
    }
    ~RawServer() {
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/users"; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A hostile server: one that drips its answer, or sends one without end or above the bound,
// in its headers or its body. Each request ends within its time with the client's error.
TEST(PostmanBounds, HostileAnswersEndInTheClientsError) {
    using Conn = RawServer::Conn;
    constexpr std::size_t kMax = 1 << 20;
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string timed_out = "operation timed out";
    const std::string too_large = "the answer exceeds the limit of 1048576 bytes";
    const std::string headers_too_large = "the answer's headers exceed the limit of 1048576 bytes";
    const std::string block(1 << 16, 'b');
    struct Case {
        const char* what;
        std::function<void(Conn&)> script;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"dripped headers",
         [&](Conn& c) { c.send(ok) && c.drip("X-Drip: " + std::string(200, 'd')); }, timed_out},
        {"dripped body",
         [&](Conn& c) {
             c.send(ok + "Content-Length: 1000\r\n\r\n") && c.drip(std::string(1000, 'x'));
         },
         timed_out},
        {"silence", [&](Conn& c) { c.wait_for_close(); }, timed_out},
        {"a declared 3 GB body",
         [&](Conn& c) {
             c.send(ok + "Content-Length: 3000000000\r\n\r\n");
             c.endless(block);
         },
         too_large},
        {"an endless chunked body",
         [&](Conn& c) {
             c.send(ok + "Transfer-Encoding: chunked\r\n\r\n");
             c.endless("10000\r\n" + block + "\r\n");
         },
         too_large},
        {"an endless body to the close",
         [&](Conn& c) {
             c.send(ok + "Connection: close\r\n\r\n");
             c.endless(block);
         },
         too_large},
        {"an endless chunk size",
         [&](Conn& c) {
             c.send(ok + "Transfer-Encoding: chunked\r\n\r\n");
             c.endless(std::string(1 << 16, 'f'));
         },
         too_large},
        {"endless header lines",
         [&](Conn& c) {
             c.send(ok);
             std::string lines;
             while (lines.size() < block.size()) {
                 lines += "X-Again: " + std::string(50, 'a') + "\r\n";
             }
             c.endless(lines);
         },
         headers_too_large},
        {"one endless header line",
         [&](Conn& c) {
             c.send(ok + "X-Long: ");
             c.endless(block);
         },
         headers_too_large},
    };
    for (const Case& c : cases) {
        RawServer server(c.script);
        Postman postman(std::chrono::milliseconds(400), kMax);
        const auto start = std::chrono::steady_clock::now();
        auto r = postman.make_request(server.url(), proto::HttpMethod::Get, "", {});
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().text,
                  "error sending request for url (" + server.url() + "): " + c.error)
            << c.what;
        EXPECT_LT(took, std::chrono::milliseconds(2000)) << c.what;
    }
}

// The bound itself: an answer of exactly the bound is taken whole, one byte more is not; the
// default bound refuses a declared 3 GB at once.
TEST(PostmanBounds, AnswerUpToTheBound) {
    constexpr std::size_t kMax = 1 << 20;
    for (const std::size_t size : {kMax, kMax + 1}) {
        for (const bool declared : {true, false}) {
            RawServer server([&](RawServer::Conn& c) {
                c.send(std::string("HTTP/1.1 200 OK\r\n") +
                       (declared ? "Content-Length: " + std::to_string(size) + "\r\n"
                                 : std::string("Connection: close\r\n")) +
                       "\r\n" + std::string(size, 'a'));
            });
            auto r = Postman(std::chrono::seconds(2), kMax)
                         .make_request(server.url(), proto::HttpMethod::Get, "", {});
            EXPECT_EQ(r.has_value(), size == kMax) << size << " " << declared;
            if (r) {
                EXPECT_EQ(r->size(), size);
            }
        }
    }
    RawServer huge([](RawServer::Conn& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n");
        c.endless(std::string(1 << 16, 'b'));
    });
    auto r = Postman().make_request(huge.url(), proto::HttpMethod::Get, "", {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.ends_with("the answer exceeds the limit of 67108864 bytes"))
        << r.error().text;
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
