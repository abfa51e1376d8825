#include "tests/fakes/fake_https_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include "tests/fakes/temp_dir.h"

namespace bv::test {

namespace {

// Every OpenSSL step that fails throws, naming the step.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject, as it signs itself; this also lets the
    // "hash" key identifier be computed.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> ext(
        X509V3_EXT_conf_nid(nullptr, &ctx, nid, value), X509_EXTENSION_free);
    // The extension is appended at the end (-1); a value that cannot be parsed gives null and
    // throws.
    check(ext && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

void writePem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "open file");
    // The file is closed before the result is checked, so a failed write still closes it.
    const int ok = write(f);
    std::fclose(f);
    check(ok == 1, "write PEM");
}

// A P-256 key and a certificate for IP 127.0.0.1 valid for two days, which
// is also the CA that vouches for it.
TestCertificate makeCertificate(const std::filesystem::path& dir) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    check(key != nullptr, "key");
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    // The value 2 means an X.509 version 3 certificate, which is required for the extensions added
    // below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // It becomes valid an hour in the past, so a client clock that runs slightly behind still
    // accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate self-signed.
    X509_set_issuer_name(cert.get(), name);
    // CA:TRUE and keyCertSign let the same file be used as the trusted CA for the server's own
    // certificate.
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    // Clients check the IP address against this subject alternative name, not the CN.
    addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");
    TestCertificate out{dir / "cert.pem", dir / "key.pem"};
    writePem(out.cert, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
    writePem(out.key, [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return out;
}

}  // namespace

const TestCertificate& testCertificate() {
    // Function-local statics are built on first use and thread-safely; `dir` is constructed before
    // `made` and outlives it.
    static TempDir dir;  // removed when the test process ends
    static const TestCertificate made = makeCertificate(dir.path());
    return made;
}

FakeHttpsServer::FakeHttpsServer()
    : server_(testCertificate().cert.c_str(), testCertificate().key.c_str()) {
    if (!server_.is_valid()) throw std::runtime_error("fake https server: certificate not accepted");
    server_.set_tcp_nodelay(true);
    // Clients keep their connections, as they would with a real CDN; an idle
    // one is let go after a second so that stopping never waits long.
    server_.set_keep_alive_max_count(100000);
    server_.set_keep_alive_timeout(1);
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::string body;
        bool found = false;
        {
            std::lock_guard lock(mu_);
            // Both counters count every GET, including those answered with 404.
            ++totalHits_;
            ++hits_[req.path];
            if (auto it = bodies_.find(req.path); it != bodies_.end()) {
                body = it->second;
                found = true;
            }
        }
        if (!found) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        res.set_content(std::move(body), "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake https server: cannot bind");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpsServer::~FakeHttpsServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeHttpsServer::base() const { return "https://127.0.0.1:" + std::to_string(port_); }
std::string FakeHttpsServer::url(const std::string& path) const { return base() + path; }
// Because the certificate is its own CA, the CA file is the certificate file itself.
std::string FakeHttpsServer::caFile() const { return testCertificate().cert.string(); }

void FakeHttpsServer::serve(const std::string& path, std::string body) {
    std::lock_guard lock(mu_);
    bodies_[path] = std::move(body);
}

int FakeHttpsServer::hits(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

int FakeHttpsServer::totalHits() const {
    std::lock_guard lock(mu_);
    return totalHits_;
}

std::map<std::string, std::string> FakeHttpsServer::env() const {
    // Gives the environment entries a client process would get: BV_CA_BUNDLE names the certificate
    // file and BV_MODPACK_HOSTS is the loopback address.
    return {{"BV_CA_BUNDLE", caFile()}, {"BV_MODPACK_HOSTS", "127.0.0.1"}};
}

}  // namespace bv::test
