// Sockets for kvx host, send and proxy: endpoints, TLS contexts and one
// stream type over a TCP socket with or without TLS, on standalone Asio
// (header-only) and, for --tls, OpenSSL's libssl through asio::ssl. The
// library itself has no sockets; only the tool links libssl.
//
// API (throws Failure, cli.h, for what it refuses):
//   parseEndpoint(text, option)   "HOST:PORT" or "[V6]:PORT" with a numeric
//                                 address (127.0.0.1, ::1, 0.0.0.0); port 0
//                                 asks the system for a free one
//   endpointText(endpoint)        "127.0.0.1:5000", "[::1]:5000"
//   listenOn(acceptor, endpoint)  opens, binds (address reuse on) and listens,
//                                 then prints "listening ADDR:PORT" (the port
//                                 the system chose for port 0)
//   TlsSettings                   the --tls options of one side
//   serverTls(settings)           a context with the certificate and key;
//                                 with a CA, clients must show a certificate
//                                 it signed
//   clientTls(settings)           a context that verifies the server's
//                                 chain against the CA (required) and shows
//                                 the client certificate when one is given
//   Stream                        a socket, wrapped in TLS when a context is
//                                 given; every member runs on the thread of
//                                 its io_context, one operation of each kind
//                                 (read, write) at a time
#ifndef KVX_TOOLS_NET_H
#define KVX_TOOLS_NET_H

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <memory>
#include <string>

namespace kvxtool {

using Tcp = asio::ip::tcp;

Tcp::endpoint parseEndpoint(const char *text, const char *option);
std::string endpointText(const Tcp::endpoint &endpoint);
void listenOn(Tcp::acceptor &acceptor, const Tcp::endpoint &endpoint);

struct TlsSettings {
    bool enabled = false;
    std::string certificate;  // PEM file
    std::string key;          // PEM file of its private key
    std::string ca;           // PEM file of the CA that signs the peer
};

std::unique_ptr<asio::ssl::context> serverTls(const TlsSettings &settings);
std::unique_ptr<asio::ssl::context> clientTls(const TlsSettings &settings);

class Stream {
public:
    // A stream over `socket`; TLS under `tls` when it is not null.
    Stream(Tcp::socket socket, asio::ssl::context *tls)
        : plain_(std::move(socket)) {
        if (tls != nullptr)
            tls_ = std::make_unique<asio::ssl::stream<Tcp::socket>>(std::move(plain_), *tls);
    }

    // A stream to connect: a socket not yet open, on `io`.
    Stream(asio::io_context &io, asio::ssl::context *tls) : plain_(io) {
        if (tls != nullptr) tls_ = std::make_unique<asio::ssl::stream<Tcp::socket>>(io, *tls);
    }

    Tcp::socket &socket() { return tls_ ? tls_->next_layer() : plain_; }
    bool tls() const { return tls_ != nullptr; }

    // A client's check that the server's certificate names `address`.
    void verifyPeerName(const std::string &address) {
        if (tls_) tls_->set_verify_callback(asio::ssl::host_name_verification(address));
    }

    // The TLS handshake (at once successful without TLS).
    template <typename Handler>
    void handshake(bool server, Handler &&handler) {
        if (!tls_) {
            asio::post(plain_.get_executor(), [h = std::forward<Handler>(handler)]() mutable { h(asio::error_code()); });
            return;
        }
        tls_->async_handshake(server ? asio::ssl::stream_base::server : asio::ssl::stream_base::client,
                              std::forward<Handler>(handler));
    }

    template <typename Buffer, typename Handler>
    void readSome(const Buffer &buffer, Handler &&handler) {
        if (tls_)
            tls_->async_read_some(buffer, std::forward<Handler>(handler));
        else
            plain_.async_read_some(buffer, std::forward<Handler>(handler));
    }

    // Writes all of `buffer`, or fails.
    template <typename Buffer, typename Handler>
    void write(const Buffer &buffer, Handler &&handler) {
        if (tls_)
            asio::async_write(*tls_, buffer, std::forward<Handler>(handler));
        else
            asio::async_write(plain_, buffer, std::forward<Handler>(handler));
    }

    // Cancels what is pending; the handlers see operation_aborted.
    void cancel() {
        asio::error_code ignored;
        socket().cancel(ignored);
    }

    // Closes the socket at once (no TLS close_notify: a peer sees the end of
    // the stream, as it would from a host that drops a connection).
    void close() {
        asio::error_code ignored;
        socket().shutdown(Tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
    }

private:
    Tcp::socket plain_;
    std::unique_ptr<asio::ssl::stream<Tcp::socket>> tls_;
};

}  // namespace kvxtool

#endif
