// TLS throughput on loopback: NetSslTransport (our client sending, our accepting side
// receiving) against a minimal in-process OpenSSL loop over blocking sockets with the same
// protocol, message sizes and amount of data. The ratio of the two bytes_per_second figures
// is the transport's overhead (goal: at least 80%).
#include <benchmark/benchmark.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "bench/loopback_pair.h"
#include "clientlib/net/net_end_point_factory.h"
#include "clientlib/net/net_ssl_credentials.h"
#include "testing/temp_dir.h"

namespace {

using namespace clientlib;

// 32 MiB per iteration, which is 8192 messages of 4 KiB or 512 of 64 KiB.
constexpr size_t kBatch = 32 << 20;  // bytes moved per iteration

// A key pair in a private directory, made once.
struct Keys {
    // temp is declared before dir so that it is constructed first; dir's initializer calls
    // temp.file.
    testing_support::TempDir temp;
    std::string dir = temp.file("ssl");
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    // Builds a self-signed certificate: issuer equals subject and it is signed with its own
    // 2048-bit RSA key. Version value 2 is X.509 v3, and validity runs from one hour back to one
    // day ahead so clock skew does not reject it.
    Keys() {
        mkdir(dir.c_str(), 0700);
        key = EVP_RSA_gen(2048);
        cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME *name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("bench"),
                                   -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
        // CreateEndPoint in BM_NetSslTransport is given this directory, and the files are named
        // privatekey.txt and certificate.txt. BM_PlainOpenSslLoop instead uses key and cert
        // straight from memory.
        FILE *k = fopen((dir + "/privatekey.txt").c_str(), "w");
        FILE *c = fopen((dir + "/certificate.txt").c_str(), "w");
        PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
        PEM_write_X509(c, cert);
        fclose(k);
        fclose(c);
        chmod((dir + "/privatekey.txt").c_str(), 0600);
        chmod((dir + "/certificate.txt").c_str(), 0600);
    }
};

// A function-local static builds the keys once, on first use, and both benchmarks share them.
Keys &TheKeys() {
    static Keys keys;
    return keys;
}

void BM_NetSslTransport(benchmark::State &state) {
    const size_t message = static_cast<size_t>(state.range(0));
    ErrorSet errors;
    auto endpoint = CreateEndPoint("ssl:127.0.0.1:0", errors, platform::SystemSockets(), TheKeys().dir);
    endpoint->Listen(errors);
    platform::SocketAddress bound;
    platform::SystemSockets().LocalAddress(endpoint->GetFd(), &bound, nullptr);
    auto connecting =
        CreateEndPoint(("ssl:127.0.0.1:" + std::to_string(platform::AddressPort(bound))).c_str(), errors);
    auto client = connecting->Connect(errors);
    auto server = endpoint->Accept(errors);
    if (!client || !server) {
        state.SkipWithError("no connection");
        return;
    }
    ErrorSet serverErrors;
    // A TLS handshake needs both ends exchanging messages at once, so the accepting side
    // handshakes on its own thread while the client handshakes here.
    std::thread accepting([&] { server->DoHandshake(serverErrors); });
    client->DoHandshake(errors);
    accepting.join();
    if (errors.Failed() || serverErrors.Failed()) {
        state.SkipWithError("handshake failed");
        return;
    }
    std::string out(message, 'x');
    for (auto _ : state) {
        std::thread reader([&] {
            // The reader takes whatever arrives into a 256 KiB buffer, independent of message
            // size, and counts bytes until a whole batch is in. Any return of zero or less ends it
            // early.
            std::string in(256 << 10, '\0');
            size_t total = 0;
            ErrorSet readErrors;
            while (total < kBatch) {
                int n = server->Receive(&in[0], in.size(), readErrors);
                if (n <= 0) break;
                total += static_cast<size_t>(n);
            }
        });
        // Send errors go into errors, but it is not checked inside the timed loop.
        for (size_t sent = 0; sent < kBatch; sent += message) client->Send(out.data(), message, errors);
        reader.join();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBatch));
    client->Close();
    server->Close();
}

// The reference: blocking sockets, SSL_write and SSL_read, nothing else.
void BM_PlainOpenSslLoop(benchmark::State &state) {
    const size_t message = static_cast<size_t>(state.range(0));
    int clientFd = -1, serverFd = -1;
    if (!bench::LoopbackPair(&clientFd, &serverFd)) {
        state.SkipWithError("no connection");
        return;
    }

    SSL_CTX *clientContext = SSL_CTX_new(TLS_client_method());
    SSL_CTX *serverContext = SSL_CTX_new(TLS_server_method());
    // Only the server gets the certificate and key. The client context sets no verify mode, so
    // OpenSSL's default of not verifying lets the self-signed certificate through.
    SSL_CTX_use_certificate(serverContext, TheKeys().cert);
    SSL_CTX_use_PrivateKey(serverContext, TheKeys().key);
    SSL *clientSsl = SSL_new(clientContext);
    SSL *serverSsl = SSL_new(serverContext);
    SSL_set_fd(clientSsl, clientFd);
    SSL_set_fd(serverSsl, serverFd);
    // As in BM_NetSslTransport, the server half of the handshake runs on a thread while the client
    // connects. Only SSL_connect's result is checked below.
    std::thread accepting([&] { SSL_accept(serverSsl); });
    int connected = SSL_connect(clientSsl);
    accepting.join();
    if (connected != 1) {
        state.SkipWithError("handshake failed");
    } else {
        std::string out(message, 'x');
        for (auto _ : state) {
            std::thread reader([&] {
                std::string in(256 << 10, '\0');
                size_t total = 0;
                while (total < kBatch) {
                    int n = SSL_read(serverSsl, &in[0], static_cast<int>(in.size()));
                    if (n <= 0) break;
                    total += static_cast<size_t>(n);
                }
            });
            // Each SSL_write is handed one whole message, matching the message sizes of
            // BM_NetSslTransport.
            for (size_t sent = 0; sent < kBatch; sent += message)
                SSL_write(clientSsl, out.data(), static_cast<int>(message));
            reader.join();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBatch));
    }
    // Cleanup runs on both the success and the handshake-failure path. SSL_set_fd does not hand
    // the descriptors to OpenSSL to close, so they are closed separately after the SSL objects are
    // freed.
    SSL_free(clientSsl);
    SSL_free(serverSsl);
    SSL_CTX_free(clientContext);
    SSL_CTX_free(serverContext);
    close(clientFd);
    close(serverFd);
}

BENCHMARK(BM_NetSslTransport)->Arg(4 << 10)->Arg(64 << 10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainOpenSslLoop)->Arg(4 << 10)->Arg(64 << 10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
