#pragma once
// The HTTP servers the updater tests talk to, all on loopback ports of the
// system's choosing: nginx as the update host and as a proxy, Python's
// http.server as a host that ignores ranges, and a scripted server for the
// answers no real server gives.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"

extern char** environ;

// A loopback TCP socket on a port of the system's choosing that the test
// holds for as long as it lives, so no other test can take the port in
// between. Listening, it is handed to the server the test starts; not
// listening, connects to it are refused.
class CLoopbackPort {
public:
    explicit CLoopbackPort(bool listening) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (listening)
            ::listen(m_fd, 128);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~CLoopbackPort() { Release(); }
    CLoopbackPort(const CLoopbackPort&) = delete;
    CLoopbackPort& operator=(const CLoopbackPort&) = delete;
    int Fd() const { return m_fd; }
    int Port() const { return m_port; }
    // Once a server holds the socket, the test's copy goes.
    void Release() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

inline bool PortAnswers(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Starts a program; `keepFd` (when not -1) is the one descriptor of the
// test that it inherits.
inline pid_t Spawn(const std::vector<std::string>& argv,
                   const std::vector<std::string>& extraEnv = {}, int keepFd = -1) {
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (auto& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const auto& e : extraEnv)
        env.push_back(e);
    std::vector<char*> envPointers;
    for (auto& e : env)
        envPointers.push_back(e.data());
    envPointers.push_back(nullptr);
    // The server ends with the test even when the test dies first.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (keepFd >= 0)
            ::fcntl(keepFd, F_SETFD, 0);
        ::execvpe(pointers[0], pointers.data(), envPointers.data());
        ::_exit(127);
    }
    return pid;
}

inline void StopProcess(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

template <typename Pred> bool WaitUntil(Pred done, int timeoutMs = 15000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// nginx serving `root`, with `extra` directives in its server block. It
// takes over the test's listening socket (nginx adopts the sockets named in
// its NGINX variable), so requests queue there from the start and no other
// program can hold the port.
class CNginx {
public:
    explicit CNginx(const std::string& root, const std::string& extra = "") {
        CLoopbackPort socket(true);
        m_port = socket.Port();
        std::string d = m_dir.path();
        std::string conf =
            "worker_processes 1;\ndaemon off;\npid " + d + "/nginx.pid;\nerror_log " + d +
            "/error.log;\n" + (::geteuid() == 0 ? "user root;\n" : "") +
            "events { worker_connections 64; }\nhttp {\n access_log " + d +
            "/access.log;\n client_body_temp_path " + d + "/body;\n proxy_temp_path " + d +
            "/proxy;\n fastcgi_temp_path " + d + "/fcgi;\n uwsgi_temp_path " + d +
            "/uwsgi;\n scgi_temp_path " + d +
            "/scgi;\n server {\n  listen 127.0.0.1:" + std::to_string(m_port) + ";\n  root " +
            root + ";\n  absolute_redirect off;\n" + extra + "\n }\n}\n";
        WriteBytes(d + "/nginx.conf", conf);
        m_pid = Spawn({"/usr/sbin/nginx", "-p", d, "-c", d + "/nginx.conf"},
                      {"NGINX=" + std::to_string(socket.Fd()) + ";"}, socket.Fd());
    }
    ~CNginx() { StopProcess(m_pid); }
    int Port() const { return m_port; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string Url(const std::string& path) const { return "http://" + Host() + path; }
    std::string AccessLog() const { return ReadBytes(m_dir.file("access.log")); }
    // nginx logs a request after its answer went out, so a test that has
    // its answer waits for the line.
    bool Logged(const std::string& needle) const {
        return WaitUntil([&] { return AccessLog().find(needle) != std::string::npos; });
    }
    bool Running() const { return PortAnswers(m_port); }

private:
    TempDir m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
};

// Python's http.server: answers a range request with the whole file. It
// serves on the test's listening socket.
class CPythonHttp {
public:
    explicit CPythonHttp(const std::string& root) {
        CLoopbackPort socket(true);
        m_port = socket.Port();
        m_pid = Spawn({"python3", "-c",
                       "import functools, http.server, socket, sys\n"
                       "handler = functools.partial(http.server.SimpleHTTPRequestHandler,\n"
                       "                            directory=sys.argv[2])\n"
                       "server = http.server.HTTPServer(('127.0.0.1', 0), handler, False)\n"
                       "server.socket = socket.socket(fileno=int(sys.argv[1]))\n"
                       "server.serve_forever()\n",
                       std::to_string(socket.Fd()), root},
                      {}, socket.Fd());
    }
    ~CPythonHttp() { StopProcess(m_pid); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    int m_port = 0;
    pid_t m_pid = -1;
};

// Answers each connection with whatever `answer` writes; `answer` gets the
// request head and may wait on the stop descriptor to stall.
class CScriptedServer {
public:
    using Answer = std::function<void(int fd, const std::string& request, int stopFd)>;
    explicit CScriptedServer(Answer answer) : m_answer(std::move(answer)) {
        [[maybe_unused]] int made = ::pipe(m_stop);
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_fd, 16);
        m_thread = std::thread([this] { Loop(); });
    }
    ~CScriptedServer() {
        [[maybe_unused]] ssize_t w = ::write(m_stop[1], "x", 1);
        m_thread.join();
        ::close(m_fd);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }
    int Port() const { return m_port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int Requests() const { return m_requests; }

private:
    void Loop() {
        for (;;) {
            pollfd polls[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(polls, 2, -1) <= 0 || (polls[1].revents & POLLIN))
                return;
            int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd p[2] = {{client, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
                if (::poll(p, 2, 5000) <= 0 || (p[1].revents & POLLIN))
                    break;
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            ++m_requests;
            m_answer(client, request, m_stop[0]);
            ::close(client);
        }
    }
    Answer m_answer;
    int m_fd = -1;
    int m_port = 0;
    int m_stop[2] = {-1, -1};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

inline void SendText(int fd, const std::string& text) {
    [[maybe_unused]] ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// An Ed25519 key made for one test run, signing manifests as the maker would.
class CTestSigner {
public:
    CTestSigner() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &m_key);
        EVP_PKEY_CTX_free(context);
    }
    ~CTestSigner() { EVP_PKEY_free(m_key); }
    std::string PublicKey() const {
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(m_key, raw, &length);
        unsigned char text[64] = {};
        EVP_EncodeBlock(text, raw, static_cast<int>(length));
        return reinterpret_cast<char*>(text);
    }
    std::string Sign(const std::string& data) const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key);
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_DigestSign(context, signature, &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        EVP_MD_CTX_free(context);
        return std::string(reinterpret_cast<char*>(signature), length);
    }

private:
    EVP_PKEY* m_key = nullptr;
};

// Bytes that differ at every position from a shifted copy.
inline std::string Pattern(std::size_t size, unsigned seed = 7) {
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 16);
    }
    return bytes;
}

// A whole file in one read (the tests compare whole server images).
inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}
