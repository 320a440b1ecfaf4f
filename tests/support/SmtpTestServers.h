#pragma once
// SMTP peers for the mail tests, on loopback only and with bounded waits:
// the real aiosmtpd server run by tests/support/smtp_server.py, and a small
// scripted server for replies that a real server does not give.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef BV_TEST_SUPPORT_DIR
#error "BV_TEST_SUPPORT_DIR must name tests/support"
#endif

// aiosmtpd requiring AUTH LOGIN, saving each message into a folder.
class CAiosmtpdServer {
public:
    // With a certificate and key the server offers STARTTLS and requires it.
    CAiosmtpdServer(const std::string& folder, const std::string& login,
                    const std::string& password, const std::string& certificate = "",
                    const std::string& key = "") {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            std::string script = std::string(BV_TEST_SUPPORT_DIR) + "/smtp_server.py";
            if (certificate.empty())
                ::execl("/usr/bin/python3", "python3", script.c_str(), folder.c_str(),
                        login.c_str(), password.c_str(), static_cast<char*>(nullptr));
            else
                ::execl("/usr/bin/python3", "python3", script.c_str(), folder.c_str(),
                        login.c_str(), password.c_str(), certificate.c_str(), key.c_str(),
                        static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_stdin = toChild[1];
        // The first line is the port; give the interpreter a generous while to start.
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fromChild[0], POLLIN, 0};
            if (::poll(&entry, 1, 200) <= 0)
                continue;
            char block[64];
            ssize_t got = ::read(fromChild[0], block, sizeof block);
            if (got <= 0)
                break;
            line.append(block, static_cast<std::size_t>(got));
        }
        ::close(fromChild[0]);
        m_port = std::atoi(line.c_str());
    }
    ~CAiosmtpdServer() {
        if (m_stdin >= 0)
            ::close(m_stdin); // the server ends when its input closes
        if (m_pid <= 0)
            return;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
};

// Makes a self-signed certificate for one address with the openssl tool;
// TRUE when both files were written.
inline bool MakeTestCertificate(const std::string& certificate, const std::string& key,
                                const std::string& address) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::string subject = "/CN=" + address;
        std::string altName = "subjectAltName=IP:" + address;
        ::execl("/usr/bin/openssl", "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                "-keyout", key.c_str(), "-out", certificate.c_str(), "-days", "2", "-subj",
                subject.c_str(), "-addext", altName.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// One connection, answered by a script run on its own thread.
class CScriptedSmtpServer {
public:
    class Connection {
    public:
        explicit Connection(int fd, CScriptedSmtpServer& owner) : m_fd(fd), m_owner(owner) {}
        // FALSE once the client has gone.
        bool Send(const std::string& text) {
            return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(text.size());
        }
        // One line without its CR LF; empty when the client closed or 5 s passed.
        std::string ReadLine() {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (m_buffer.find("\r\n") == std::string::npos) {
                if (std::chrono::steady_clock::now() > deadline || m_owner.m_release)
                    return {};
                pollfd entry{m_fd, POLLIN, 0};
                if (::poll(&entry, 1, 50) <= 0)
                    continue;
                char block[4096];
                ssize_t got = ::recv(m_fd, block, sizeof block, 0);
                if (got <= 0)
                    return {};
                m_buffer.append(block, static_cast<std::size_t>(got));
            }
            std::size_t end = m_buffer.find("\r\n");
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 2);
            m_owner.Record(line);
            return line;
        }
        // Reads the message data up to the lone "." line.
        std::string ReadData() {
            std::string data;
            for (;;) {
                std::string line = ReadLine();
                if (line == "." || (line.empty() && m_buffer.empty() && m_owner.m_release))
                    return data;
                data += line + "\r\n";
            }
        }
        // Holds the connection open without a word until the test lets go.
        void StaySilent() {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!m_owner.m_release && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }

    private:
        int m_fd;
        CScriptedSmtpServer& m_owner;
        std::string m_buffer;
    };

    // Listens on `listenAddress` (dotted IPv4), loopback unless told otherwise.
    explicit CScriptedSmtpServer(std::function<void(Connection&)> script,
                                 const std::string& listenAddress = "127.0.0.1") {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, listenAddress.c_str(), &address.sin_addr);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, script] {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!m_release && std::chrono::steady_clock::now() < deadline) {
                pollfd entry{m_listener, POLLIN, 0};
                if (::poll(&entry, 1, 50) <= 0)
                    continue;
                int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    return;
                m_accepted = true;
                Connection connection(fd, *this);
                script(connection);
                ::close(fd);
                return;
            }
        });
    }
    ~CScriptedSmtpServer() {
        m_release = true;
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    void Release() { m_release = true; }
    bool Accepted() const { return m_accepted; }
    std::vector<std::string> Lines() {
        std::scoped_lock lock(m_lock);
        return m_lines;
    }

private:
    void Record(const std::string& line) {
        std::scoped_lock lock(m_lock);
        m_lines.push_back(line);
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_release{false};
    std::atomic<bool> m_accepted{false};
    std::thread m_thread;
    // Guards m_lines: every line the client sent, in order.
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};
