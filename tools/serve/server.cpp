// The HTTP side of plraw serve, on cpp-httplib (Debian's libcpp-httplib-dev): the library parses
// requests, this file bounds them and hands their path and parameters to the API and the pages.
#include <pthread.h>
#include <sys/socket.h>
#include <signal.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "api.h"
#include "pages.h"
#include "server.h"
#include "convert/text.h"

namespace plraw_serve {

namespace {

// Bounds of a request beyond the library's own (request line and each header line at most
// 8192 bytes, 414 and 400 above): the headers together, the query's parameters, and no body.
constexpr size_t kMaxHeaders = 64;
constexpr size_t kMaxHeaderBytes = 16384;
constexpr size_t kMaxParams = 16;
constexpr size_t kMaxQueryBytes = 4096;
constexpr size_t kMaxBodyBytes = 1024;
// A client that sends or reads nothing for this long is dropped.
constexpr time_t kTimeoutSeconds = 5;

void send(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, reply.type.c_str());
}

// The library listens with a backlog of 5 connections: 64 clients connecting at once would see
// their connections dropped and retried a second or more later. Listening again on the bound
// socket widens the queue (Linux takes a second listen() as a new backlog).
class Server : public httplib::Server {
  public:
    void widenBacklog() {
        const socket_t s = svr_sock_;
        if (s != INVALID_SOCKET) ::listen(s, 1024);
    }
};

bool loopback(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1" ||
           host.rfind("127.", 0) == 0;
}

// A Host header naming this machine's loopback interface: "localhost", an address of 127/8 or
// "[::1]", each with or without ":port". A server bound to loopback answers only those, so that
// a page of another site whose name was made to resolve to 127.0.0.1 (DNS rebinding) cannot read
// the runs through the visitor's browser. No Host at all (HTTP/1.0) names nothing else.
bool loopbackHostHeader(const std::string& value) {
    std::string host = value;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos) return false;
        const std::string rest = host.substr(close + 1);
        if (!rest.empty() &&
            (rest[0] != ':' || rest.find_first_not_of("0123456789", 1) != std::string::npos))
            return false;
        return host.substr(1, close - 1) == "::1";
    }
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        if (host.find_first_not_of("0123456789", colon + 1) != std::string::npos) return false;
        host.resize(colon);
    }
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host == "localhost") return true;
    if (host.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (const char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

}  // namespace

int runServe(const ServeOptions& options) {
    // Signals go to one thread that waits for them; every other thread (the library's
    // workers are made after this) has them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client gone mid-answer must not end the server.
    signal(SIGPIPE, SIG_IGN);

    CatalogOptions catalogOptions;
    catalogOptions.directories = options.directories;
    catalogOptions.root = options.root;
    catalogOptions.maxOpen = static_cast<size_t>(options.maxOpen);
    catalogOptions.idleSeconds = options.idleSeconds;
    std::unique_ptr<RunCatalog> catalog;
    try {
        catalog = std::make_unique<RunCatalog>(catalogOptions);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plraw: %s\n", e.what());
        return 1;
    }
    Api api(*catalog, options.collection);
    Pages pages(*catalog);

    Server server;
    const int threads = options.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_read_timeout(kTimeoutSeconds);
    server.set_write_timeout(kTimeoutSeconds);
    server.set_keep_alive_timeout(kTimeoutSeconds);
    server.set_keep_alive_max_count(100000);
    server.set_payload_max_length(kMaxBodyBytes);
    server.set_tcp_nodelay(true);
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                {"Cache-Control", "no-store"},
                                {"Referrer-Policy", "no-referrer"}});

    const bool loopbackOnly = loopback(options.host);
    server.set_pre_routing_handler([loopbackOnly](const httplib::Request& req,
                                                  httplib::Response& res) {
        size_t headerBytes = 0;
        for (const auto& [key, value] : req.headers) headerBytes += key.size() + value.size() + 4;
        if (req.headers.size() > kMaxHeaders || headerBytes > kMaxHeaderBytes) {
            send(res, errorReply(431, "the request's headers are too large"));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            send(res, errorReply(405, "the server is read-only: GET only"));
            res.set_header("Allow", "GET, HEAD");
            return httplib::Server::HandlerResponse::Handled;
        }
        // No request has a body; one announced is refused with the connection closed, so that
        // its bytes are never read as a request.
        if ((req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0") ||
            req.has_header("Transfer-Encoding")) {
            send(res, errorReply(413, "requests have no body"));
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        size_t queryBytes = 0;
        for (const auto& [key, value] : req.params) queryBytes += key.size() + value.size() + 2;
        if (req.params.size() > kMaxParams || queryBytes > kMaxQueryBytes) {
            send(res, errorReply(414, "the query is too long"));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (loopbackOnly && req.has_header("Host") &&
            !loopbackHostHeader(req.get_header_value("Host"))) {
            send(res, errorReply(421,
                                 "the server answers requests for this machine's loopback "
                                 "names only (localhost, 127.0.0.1, [::1])"));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        Reply reply;
        if (!pages.handle(req.path, req.params, reply)) reply = api.handle(req.path, req.params);
        send(res, reply);
        if (reply.type.rfind("text/html", 0) == 0)
            res.set_header("Content-Security-Policy", kPageSecurityHeader);
    });
    // Answers the library makes itself (no route, a request it refused) get a JSON body too.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            const int status = res.status;
            send(res, errorReply(status, "the request cannot be answered"));
        }
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
            std::string message = "internal error";
            try {
                if (e) std::rethrow_exception(e);
            } catch (const std::exception& x) {
                message += std::string(": ") + x.what();
            } catch (...) {
            }
            send(res, errorReply(500, message));
        });

    int port = options.port;
    bool bound = false;
    if (port == 0) {
        port = server.bind_to_any_port(options.host);
        bound = port > 0;
    } else {
        bound = server.bind_to_port(options.host, port);
    }
    if (bound) server.widenBacklog();
    if (!bound) {
        std::fprintf(stderr, "plraw: serve: cannot listen on %s port %d\n", options.host.c_str(),
                     options.port);
        return 1;
    }
    const bool ipv6 = options.host.find(':') != std::string::npos;
    const std::string url = std::string("http://") + (ipv6 ? "[" : "") + options.host +
                            (ipv6 ? "]" : "") + ":" + plraw_convert::formatInt(port) + "/";
    std::printf("plraw serve: %zu runs at %s%s\n", catalog->names().size(), url.c_str(),
                options.root.empty() ? "" : " (and the runs below the root)");
    if (!loopback(options.host))
        std::printf("plraw serve: listening on %s: reachable from other machines\n",
                    options.host.c_str());
    std::printf("plraw serve: stop with Ctrl-C\n");
    std::fflush(stdout);

    // The library's stop() does nothing before listening has begun, so a signal that comes
    // right after the start waits for it.
    std::atomic<bool> listening{true};
    std::thread waiter([&server, &listening, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        while (listening.load()) {
            if (server.is_running()) {
                server.stop();  // once: a second call while it stops would find no socket
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const bool clean = server.listen_after_bind();
    // listen_after_bind returns once stop() took effect, or on a failure of its own: the
    // waiting thread is ended either way.
    listening.store(false);
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return clean || !server.is_running() ? 0 : 1;
}

}  // namespace plraw_serve
