// kvx host: a test host on TCP. Accepts connections, cuts what arrives into
// frames, answers each request as the rules say (host_engine.h), or with the
// frame itself under --echo, and logs one masked JSON line per exchange.
// Faults on one connection (a bad header, an oversized frame, a message that
// cannot be unpacked, a sender too slow) are logged and end that connection
// at most; SIGINT and SIGTERM stop the listening, let what is in flight be
// answered, then end the run.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unordered_set>

#include "commands.h"
#include "dialect_json.h"
#include "host_config.h"
#include "host_engine.h"
#include "net.h"
#include "net_log.h"
#include "wire.h"
#include "workers.h"

namespace kvxtool {

namespace {

const char kUsage[] =
    "usage: kvx host --listen ADDR:PORT --dialect NAME|FILE --frame KIND[,tpdu][,counts-header]\n"
    "                [--rules FILE] [--keys FILE] [--echo] [--workers N] [--log FILE]\n"
    "                [--max N] [--idle-timeout MS] [--read-timeout MS]\n"
    "                [--tls --tls-cert FILE --tls-key FILE [--tls-ca FILE]]\n"
    "\n"
    "A test host: answers every framed request on every connection. The response's\n"
    "message type is the request's plus 10; it echoes fields 2, 3, 4, 7, 11, 12, 13,\n"
    "32, 37, 41, 42 and 49 (or the rule's list) and carries response code 39 from\n"
    "the first rule that matches. Rules and keys files: see the README.\n"
    "\n"
    "  --listen ADDR:PORT  numeric address; port 0 takes a free one. The address\n"
    "                      taken is printed as 'listening ADDR:PORT' on stdout\n"
    "  --dialect           the wire format (kvx dialect list)\n"
    "  --frame             length header kind and options, as kvx frame takes them\n"
    "  --max N             longest message taken (default 8192); longer: closed\n"
    "  --rules FILE        JSON rules; without: every request gets 00\n"
    "  --keys FILE         JSON keys by role; must be readable by its owner alone\n"
    "  --echo              answer each frame with itself, decoding nothing\n"
    "  --workers N         threads (default 1)\n"
    "  --log FILE          one masked JSON line per exchange and per fault\n"
    "  --idle-timeout MS   close a connection silent that long (default 60000)\n"
    "  --read-timeout MS   close a connection whose frame takes longer to arrive\n"
    "                      whole (default 10000)\n"
    "  --tls               TLS with --tls-cert and --tls-key; with --tls-ca,\n"
    "                      clients must show a certificate the CA signed\n";

const OptionSpec kOptions[] = {{"listen", true},       {"dialect", true},      {"frame", true},    {"max", true},
                               {"rules", true},        {"keys", true},         {"echo", false},    {"workers", true},
                               {"log", true},          {"idle-timeout", true}, {"read-timeout", true},
                               {"tls", false},         {"tls-cert", true},     {"tls-key", true},  {"tls-ca", true}};

using Clock = std::chrono::steady_clock;

struct HostSetup {
    const HostEngine *engine = nullptr;  // null under --echo
    LogSink *log = nullptr;
    asio::ssl::context *tls = nullptr;
    std::chrono::milliseconds idle{60000};
    std::chrono::milliseconds read{10000};
    std::atomic<long> live{0};
    std::atomic<unsigned long> ids{0};
};

class Connection;

// What one worker thread holds: its connections, so that a stop reaches them.
struct Worker {
    std::unordered_set<std::shared_ptr<Connection>> connections;
    bool stopping = false;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HostSetup &setup, Worker &worker, Tcp::socket socket, const KvxFrameFormat &format)
        : setup_(setup), worker_(worker), stream_(std::move(socket), setup.tls), in_(format),
          timer_(stream_.socket().get_executor()), id_(++setup.ids) {
        asio::error_code ec;
        const Tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
        peer_ = ec ? "?" : endpointText(peer);
        stream_.socket().set_option(Tcp::no_delay(true), ec);
        if (setup_.engine != nullptr) scratch_ = std::make_unique<HostScratch>();
    }

    void start() {
        ++setup_.live;
        worker_.connections.insert(shared_from_this());
        deadline_ = Clock::now() + setup_.read;
        armTimer();
        auto self = shared_from_this();
        stream_.handshake(true, [self](const asio::error_code &ec) {
            if (ec) {
                self->fault("the TLS handshake failed");
                self->close();
                return;
            }
            self->deadline_ = Clock::now() + self->setup_.idle;
            self->read();
        });
    }

    // The host is stopping: answer what has arrived whole, then close.
    void stop() {
        closing_ = true;
        if (reading_) stream_.cancel();
        finishIfDone();
    }

private:
    void read() {
        if (closing_ || worker_.stopping) return finishIfDone();
        reading_ = true;
        auto self = shared_from_this();
        stream_.readSome(asio::buffer(in_.space(16384), 16384), [self](const asio::error_code &ec, size_t n) {
            self->reading_ = false;
            if (self->closed_) return;
            if (n > 0) {
                self->in_.commit(n);
                self->frames();
            }
            if (ec) {
                if (ec != asio::error::operation_aborted && self->in_.pending() > 0)
                    self->fault("the client closed the connection in the middle of a frame");
                self->closing_ = true;
                self->finishIfDone();
                return;
            }
            self->deadline_ = Clock::now() + (self->in_.pending() > 0 ? self->setup_.read : self->setup_.idle);
            if (self->in_.pending() == 0) self->frameStarted_ = false;
            else if (!self->frameStarted_) {
                self->frameStarted_ = true;
                self->frameDeadline_ = Clock::now() + self->setup_.read;
            }
            if (self->frameStarted_) self->deadline_ = self->frameDeadline_;
            self->read();
        });
    }

    // Answers every whole frame that has arrived.
    void frames() {
        if (setup_.engine != nullptr && !setup_.log->enabled()) return framesInBatches();
        while (!closing_) {
            KvxFrame frame;
            const int32_t got = in_.next(frame);
            if (got == 0) break;
            if (got < 0) {
                fault(got == KVX_ERR_FRAME_TOO_LONG ? "a frame above the maximum length" : "a frame header that is not a length");
                closing_ = true;
                break;
            }
            frameStarted_ = false;
            const uint8_t *bytes = in_.data();
            if (setup_.engine == nullptr) {
                out_.insert(out_.end(), bytes, bytes + got);
            } else {
                const Clock::time_point began = Clock::now();
                const size_t before = out_.size();
                Exchange x = setup_.engine->answer(bytes, frame, *scratch_, out_, setup_.log->enabled());
                if (x.action == RuleAction::Respond && x.delayMs > 0) delay(before, x.delayMs);
                if (x.action == RuleAction::Close) closing_ = true;
                if (setup_.log->enabled()) {
                    x.log["connection"] = id_;
                    x.log["peer"] = peer_;
                    x.log["us"] = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
                    setup_.log->write(x.log);
                }
            }
            in_.consume(static_cast<size_t>(got));
        }
        flush();
    }

    // frames() without a log, up to kHostBatch frames at a time through
    // answerBatch: the same responses, delays, closes and faults, in the
    // same order, as one frame at a time.
    void framesInBatches() {
        while (!closing_) {
            const uint8_t *bytes[kHostBatch];
            KvxFrame infos[kHostBatch];
            size_t lengths[kHostBatch];
            size_t count = 0, offset = 0;
            // A bad header ends the batch before it; it is met again, first,
            // on the next turn.
            while (count < kHostBatch) {
                const int32_t got = in_.peek(offset, infos[count]);
                if (got <= 0) break;
                bytes[count] = in_.data() + offset;
                lengths[count++] = static_cast<size_t>(got);
                offset += static_cast<size_t>(got);
            }
            if (count == 0) {
                KvxFrame frame;
                const int32_t got = in_.next(frame);
                if (got < 0) {
                    fault(got == KVX_ERR_FRAME_TOO_LONG ? "a frame above the maximum length" : "a frame header that is not a length");
                    closing_ = true;
                }
                break;
            }
            frameStarted_ = false;
            Exchange xs[kHostBatch];
            size_t ends[kHostBatch];
            const size_t start = out_.size();
            setup_.engine->answerBatch(bytes, infos, count, *scratch_, out_, xs, ends);
            // The frames up to the first that closes count; the rest are
            // left unanswered as they would have been.
            size_t done = count;
            for (size_t i = 0; i < count; ++i)
                if (xs[i].action == RuleAction::Close) {
                    done = i + 1;
                    closing_ = true;
                    break;
                }
            out_.resize(ends[done - 1]);
            for (size_t i = 0; i < done; ++i)
                if (xs[i].action == RuleAction::Respond && xs[i].delayMs > 0)
                    hold(i == 0 ? start : ends[i - 1], ends[i], xs[i].delayMs);
            for (size_t i = done; i-- > 0;)
                if (xs[i].action == RuleAction::Respond && xs[i].delayMs > 0)
                    out_.erase(out_.begin() + static_cast<long>(i == 0 ? start : ends[i - 1]),
                               out_.begin() + static_cast<long>(ends[i]));
            for (size_t i = 0; i < done; ++i) in_.consume(lengths[i]);
        }
        flush();
    }

    // Moves the response at out_[from..] to a timer that sends it later.
    void delay(size_t from, int ms) {
        hold(from, out_.size(), ms);
        out_.resize(from);
    }

    // A copy of out_[from..to) sent by a timer `ms` from now.
    void hold(size_t from, size_t to, int ms) {
        auto held = std::make_shared<std::vector<uint8_t>>(out_.begin() + static_cast<long>(from),
                                                           out_.begin() + static_cast<long>(to));
        auto timer = std::make_shared<asio::steady_timer>(stream_.socket().get_executor(), std::chrono::milliseconds(ms));
        ++delayed_;
        auto self = shared_from_this();
        timer->async_wait([self, held, timer](const asio::error_code &) {
            --self->delayed_;
            if (self->closed_) return;
            self->out_.insert(self->out_.end(), held->begin(), held->end());
            self->flush();
            self->finishIfDone();
        });
    }

    void flush() {
        if (writing_ || out_.empty() || closed_) return finishIfDone();
        writing_ = true;
        sending_.swap(out_);
        out_.clear();
        auto self = shared_from_this();
        stream_.write(asio::buffer(sending_), [self](const asio::error_code &ec, size_t) {
            self->writing_ = false;
            self->sending_.clear();
            if (ec) {
                self->closing_ = true;
                self->out_.clear();
            }
            self->flush();
        });
    }

    void finishIfDone() {
        if (closed_ || !(closing_ || worker_.stopping)) return;
        if (reading_) {
            stream_.cancel();
            return;
        }
        if (writing_ || !out_.empty() || delayed_ > 0) return;
        close();
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        timer_.cancel();
        stream_.close();
        --setup_.live;
        worker_.connections.erase(shared_from_this());
    }

    void armTimer() {
        auto self = shared_from_this();
        timer_.expires_at(deadline_);
        timer_.async_wait([self](const asio::error_code &ec) {
            if (ec || self->closed_) return;
            if (Clock::now() < self->deadline_) return self->armTimer();
            self->fault(self->in_.pending() > 0 ? "a frame took longer than the read timeout to arrive"
                                                 : "the connection was idle past the idle timeout");
            self->out_.clear();
            self->close();
        });
    }

    void fault(const char *what) {
        if (setup_.log == nullptr || !setup_.log->enabled()) return;
        Json line = Json::object();
        line["connection"] = id_;
        line["peer"] = peer_;
        line["fault"] = what;
        setup_.log->write(line);
    }

    HostSetup &setup_;
    Worker &worker_;
    Stream stream_;
    FrameBuffer in_;
    std::vector<uint8_t> out_, sending_;
    std::unique_ptr<HostScratch> scratch_;
    asio::steady_timer timer_;
    Clock::time_point deadline_, frameDeadline_;
    unsigned long id_;
    std::string peer_;
    int delayed_ = 0;
    bool reading_ = false, writing_ = false, closing_ = false, closed_ = false, frameStarted_ = false;
};

int runHost(Call &call) {
    const Tcp::endpoint endpoint = parseEndpoint(call.requireValue("listen"), "listen");
    const KvxFrameFormat format = frameSpec(call);
    const bool echo = call.flag("echo");
    KvxDialect dialect{};
    HostKeys keys;
    Rules rules;
    if (echo) {
        if (call.value("rules") != nullptr || call.value("keys") != nullptr)
            usageError("--echo decodes nothing: it takes no --rules or --keys");
    } else {
        dialect = loadDialect(call, call.requireValue("dialect"));
        if (const char *path = call.value("keys")) loadHostKeys(path, keys);
        loadRules(call.value("rules"), keys, rules);
    }
    const HostEngine engine(dialect, format, rules, keys);
    LogSink log(call.value("log"));
    HostSetup setup;
    setup.engine = echo ? nullptr : &engine;
    setup.log = &log;
    setup.idle = std::chrono::milliseconds(numberOption(call, "idle-timeout", 1, 86400000, 60000));
    setup.read = std::chrono::milliseconds(numberOption(call, "read-timeout", 1, 86400000, 10000));
    TlsSettings tlsSettings;
    tlsSettings.enabled = call.flag("tls");
    std::unique_ptr<asio::ssl::context> tls;
    if (tlsSettings.enabled) {
        tlsSettings.certificate = call.value("tls-cert") ? call.value("tls-cert") : "";
        tlsSettings.key = call.value("tls-key") ? call.value("tls-key") : "";
        tlsSettings.ca = call.value("tls-ca") ? call.value("tls-ca") : "";
        tls = serverTls(tlsSettings);
        setup.tls = tls.get();
    } else if (call.value("tls-cert") || call.value("tls-key") || call.value("tls-ca")) {
        usageError("--tls-cert, --tls-key and --tls-ca go with --tls");
    }

    WorkerPool pool(workerCount(call, 1));
    std::vector<Worker> workers(pool.size());
    Tcp::acceptor acceptor(pool.first());
    listenOn(acceptor, endpoint);

    size_t turn = 0;
    std::function<void()> accept = [&]() {
        const size_t which = turn++ % pool.size();
        acceptor.async_accept(pool.at(which), [&, which](const asio::error_code &error, Tcp::socket socket) {
            if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
            if (!error) {
                asio::post(pool.at(which), [&, which, s = std::make_shared<Tcp::socket>(std::move(socket))]() mutable {
                    if (workers[which].stopping) return;
                    std::make_shared<Connection>(setup, workers[which], std::move(*s), format)->start();
                });
            }
            accept();
        });
    };
    accept();

    asio::signal_set signals(pool.first(), SIGINT, SIGTERM);
    asio::steady_timer grace(pool.first());
    Clock::time_point graceEnd;
    std::function<void()> waitForConnections = [&]() {
        grace.expires_after(std::chrono::milliseconds(20));
        grace.async_wait([&](const asio::error_code &error) {
            if (error) return;
            if (setup.live == 0) return pool.release();
            if (Clock::now() >= graceEnd) return pool.stopAll();
            waitForConnections();
        });
    };
    signals.async_wait([&](const asio::error_code &error, int) {
        if (error) return;
        acceptor.close();
        for (size_t i = 0; i < pool.size(); ++i)
            asio::post(pool.at(i), [&, i]() {
                workers[i].stopping = true;
                const std::vector<std::shared_ptr<Connection>> now(workers[i].connections.begin(),
                                                                   workers[i].connections.end());
                for (const auto &c : now) c->stop();
            });
        graceEnd = Clock::now() + std::chrono::seconds(10);
        waitForConnections();
    });
    pool.run();
    log.flush();
    return kExitOk;
}

}  // namespace

extern const Command kHostCommand = {"host", "a test host on TCP: answers framed requests by rules", kUsage, kOptions,
                                     runHost, {}};

}  // namespace kvxtool
