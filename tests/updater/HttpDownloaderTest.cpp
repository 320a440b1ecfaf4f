#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "UpdaterServers.h"
#include "updater/core/HttpDownloader.h"

using namespace kestrin;

namespace {

class HttpDownload : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(www.file("files"));
        content = Pattern(10000);
        WriteBytes(www.file("files/a.bin"), content);
        WriteBytes(www.file("files/small.txt"), "small file\n");
    }
    int Fetch(const std::string& url, bool force = false) {
        return client.Download(url, local.path(), size, path, force);
    }
    TempDir www;
    TempDir local;
    std::string content;
    CHttpDownloader client;
    long size = 0;
    std::string path;
};

// Download's result in a child process whose files may not grow beyond
// `limit` bytes: a write past it fails (EFBIG), as on a full disk.
int DownloadWithFileSizeLimit(const std::string& url, const std::string& folder, rlim_t limit) {
    int result[2];
    if (::pipe(result) != 0)
        return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit bound{limit, limit};
        int code = ::setrlimit(RLIMIT_FSIZE, &bound) == 0 ? 1 : 0;
        if (code) {
            CHttpDownloader client;
            long size = 0;
            std::string path;
            code = client.Download(url, folder, size, path, false);
        }
        [[maybe_unused]] ssize_t sent = ::write(result[1], &code, sizeof code);
        ::_exit(0);
    }
    ::close(result[1]);
    int code = 0;
    if (child < 0 || ::read(result[0], &code, sizeof code) != sizeof code)
        code = 0;
    ::close(result[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    return code;
}

} // namespace

TEST(HttpUrl, ParsesHostPortAndPath) {
    CHttpDownloader client;
    EXPECT_EQ(client.ParseUrl("HTTP://host:8080/a/b.exe"), 0);
    EXPECT_EQ(client.Host(), "host");
    EXPECT_EQ(client.Port(), 8080);
    EXPECT_EQ(client.Path(), "a/b.exe");
    EXPECT_EQ(client.ParseUrl("http://host"), 0);
    EXPECT_EQ(client.Port(), 80);
    EXPECT_EQ(client.Path(), "");
    EXPECT_EQ(client.ParseUrl("https://host/a"), kHttpNotHttp);
    EXPECT_EQ(client.ParseUrl("http://host:x8/a"), kHttpBadPort);
}

TEST_F(HttpDownload, WholeFileFromNginx) {
    CNginx nginx(www.path());
    std::vector<std::pair<int, long>> transfers;
    client.SetTransferSink([&](int code, long value) { transfers.emplace_back(code, value); });
    EXPECT_EQ(Fetch(nginx.Url("/files/a.bin")), 200);
    EXPECT_EQ(size, 10000);
    EXPECT_EQ(path, local.file("a.bin"));
    EXPECT_EQ(ReadBytes(path), content);
    ASSERT_FALSE(transfers.empty());
    EXPECT_EQ(transfers.front(), std::make_pair(1, 10000L));
    EXPECT_EQ(transfers.back(), std::make_pair(3, 0L));
    EXPECT_TRUE(nginx.Logged("\"HEAD /files/a.bin HTTP/1.0\" 200"));
}

TEST_F(HttpDownload, ResumesAPartialFileWithARangeAndTheOverlapCheck) {
    CNginx nginx(www.path());
    WriteBytes(local.file("a.bin"), content.substr(0, 5000));
    EXPECT_EQ(Fetch(nginx.Url("/files/a.bin")), 206);
    EXPECT_EQ(ReadBytes(local.file("a.bin")), content);
    EXPECT_TRUE(nginx.Logged("\"GET /files/a.bin HTTP/1.0\" 206"));
}

// A block that cannot be written ends the download as a short one, with or
// without an announced length; what reached the disk stays, and the next
// download resumes it.
TEST_F(HttpDownload, AFailedWriteFailsTheDownloadAndKeepsThePartForTheResume) {
    CNginx nginx(www.path());
    CScriptedServer unannounced([&](int fd, const std::string& request, int) {
        if (request.rfind("HEAD", 0) == 0)
            SendText(fd, "HTTP/1.0 405 Not Allowed\r\n\r\n");
        else
            SendText(fd, "HTTP/1.0 200 OK\r\n\r\n" + content);
    });
    const struct {
        const char* name;
        std::string url;
    } cases[] = {
        {"announced length", nginx.Url("/files/a.bin")},
        {"no length", unannounced.Url("/files/a.bin")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(local.file("a.bin"));
        EXPECT_EQ(DownloadWithFileSizeLimit(c.url, local.path(), 9999), kHttpBadLength);
        EXPECT_EQ(ReadBytes(local.file("a.bin")), content.substr(0, 9999));
    }
    EXPECT_EQ(Fetch(nginx.Url("/files/a.bin")), 206);
    EXPECT_EQ(ReadBytes(local.file("a.bin")), content);
    EXPECT_TRUE(nginx.Logged("\"GET /files/a.bin HTTP/1.0\" 206"));
}

TEST_F(HttpDownload, APartialFileThatDiffersIsFetchedWhole) {
    CNginx nginx(www.path());
    WriteBytes(local.file("a.bin"), Pattern(5000, 99));
    EXPECT_EQ(Fetch(nginx.Url("/files/a.bin")), 200);
    EXPECT_EQ(ReadBytes(local.file("a.bin")), content);
}

TEST_F(HttpDownload, ALocalFileLongerThanTheServersIsCutFirst) {
    CNginx nginx(www.path());
    WriteBytes(local.file("a.bin"), content + "trailing junk that must go");
    EXPECT_EQ(Fetch(nginx.Url("/files/a.bin")), 206);
    EXPECT_EQ(ReadBytes(local.file("a.bin")), content);
}

TEST_F(HttpDownload, ASmallPartialFileIsFetchedWhole) {
    CNginx nginx(www.path());
    WriteBytes(local.file("a.bin"), content.substr(0, 1000));
    EXPECT_EQ(Fetch(nginx.Url("/files/a.bin")), 200);
    EXPECT_EQ(ReadBytes(local.file("a.bin")), content);
}

TEST_F(HttpDownload, AServerThatIgnoresRangesStartsAgainAtZero) {
    CPythonHttp python(www.path());
    WriteBytes(local.file("a.bin"), content.substr(0, 5000));
    EXPECT_EQ(Fetch(python.Url("/files/a.bin")), 200);
    EXPECT_EQ(ReadBytes(local.file("a.bin")), content);
}

TEST_F(HttpDownload, RedirectToAPathKeepsThePort) {
    CNginx nginx(www.path(), "  location = /moved/a.bin { return 302 /files/a.bin; }");
    EXPECT_EQ(Fetch(nginx.Url("/moved/a.bin")), 200);
    EXPECT_EQ(ReadBytes(local.file("a.bin")), content);
}

TEST_F(HttpDownload, RedirectWithAnAbsoluteUrlAndMissingFile) {
    CNginx nginx(www.path());
    CNginx redirector(www.path(),
                      "  location = /a.bin { return 302 " + nginx.Url("/files/a.bin") + "; }");
    EXPECT_EQ(Fetch(redirector.Url("/a.bin")), 200);
    EXPECT_EQ(ReadBytes(local.file("a.bin")), content);
    EXPECT_EQ(Fetch(nginx.Url("/files/none.bin")), 404);
}

TEST_F(HttpDownload, ThroughAProxyTheRequestLineCarriesTheWholeUrl) {
    CNginx host(www.path());
    TempDir empty;
    CNginx proxy(empty.path(), "  location / { proxy_pass http://127.0.0.1:" +
                                   std::to_string(host.Port()) + "; }");
    client.SetProxy("127.0.0.1", proxy.Port());
    EXPECT_EQ(Fetch(host.Url("/files/a.bin")), 200);
    EXPECT_EQ(ReadBytes(local.file("a.bin")), content);
    // Each log holds a request's line once its answer is out; the last one
    // of the proxy shows that all of them are there.
    EXPECT_TRUE(proxy.Logged("GET http://" + host.Host() + "/files/a.bin HTTP/1.0\" 200"));
    // An empty proxy host means no proxy.
    client.SetProxy("", proxy.Port());
    std::string before = proxy.AccessLog();
    EXPECT_EQ(Fetch(host.Url("/files/small.txt")), 200);
    EXPECT_TRUE(host.Logged("\"GET /files/small.txt HTTP/1.0\" 200"));
    EXPECT_EQ(proxy.AccessLog(), before);
}

TEST_F(HttpDownload, MalformedAnswers) {
    struct SCase {
        const char* name;
        std::string answer;
        int result;
    } cases[] = {
        {"cut body", "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'a'),
         kHttpBadLength},
        {"longer than announced",
         "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(4000, 'a'), kHttpBadLength},
        {"no length, ends at the close", "HTTP/1.0 200 OK\r\n\r\n" + std::string(3000, 'b'), 200},
        {"no status line", "garbage\r\n\r\n", kHttpBadStatus},
        {"redirect to another scheme", "HTTP/1.0 302 Found\r\nLOCATION: https://x/a.bin\r\n\r\n",
         kHttpBadRedirect},
        {"redirect loop", "HTTP/1.0 302 Found\r\nLocation: /loop/a.bin\r\n\r\n", kHttpBadRedirect},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedServer server([&](int fd, const std::string& request, int) {
            if (request.rfind("HEAD", 0) == 0 && c.result != kHttpBadRedirect)
                SendText(fd, "HTTP/1.0 405 Not Allowed\r\n\r\n");
            else
                SendText(fd, c.answer);
        });
        EXPECT_EQ(Fetch(server.Url("/loop/a.bin")), c.result);
        std::string name = c.name;
        if (name == "no length, ends at the close") {
            EXPECT_EQ(ReadBytes(local.file("a.bin")), std::string(3000, 'b'));
        } else if (name == "cut body") {
            // The partial file stays for the next attempt.
            EXPECT_EQ(ReadBytes(local.file("a.bin")).size(), 500u);
        } else if (name == "redirect loop") {
            EXPECT_EQ(server.Requests(), 2 * (kMaxRedirects + 1));
        }
    }
}

// When the size request gave no length, the data request's first
// Content-Length above 0 sets it; later ones change nothing.
TEST_F(HttpDownload, TheDataRequestsFirstContentLengthCounts) {
    const std::string body = Pattern(3000);
    const struct {
        const char* name;
        const char* lengths;
    } cases[] = {
        {"3000 then 2000", "Content-Length: 3000\r\nContent-Length: 2000\r\n"},
        {"0 then 3000 then 2000",
         "Content-Length: 0\r\nContent-Length: 3000\r\ncontent-length: 2000\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedServer server([&](int fd, const std::string& request, int) {
            if (request.rfind("HEAD", 0) == 0)
                SendText(fd, "HTTP/1.0 200 OK\r\n\r\n");
            else
                SendText(fd, std::string("HTTP/1.0 200 OK\r\n") + c.lengths + "\r\n" + body);
        });
        EXPECT_EQ(Fetch(server.Url("/a.bin")), 200);
        EXPECT_EQ(size, 3000);
        EXPECT_EQ(ReadBytes(local.file("a.bin")), body);
    }
}

TEST_F(HttpDownload, AStalledServerMeetsTheReceiveDeadline) {
    CScriptedServer server([](int, const std::string&, int stopFd) {
        pollfd p{stopFd, POLLIN, 0};
        ::poll(&p, 1, 60000);
    });
    client.SetReceiveWait(1);
    EXPECT_EQ(Fetch(server.Url("/a.bin")), kHttpNoStatus);
}

namespace {

// Sends `text` one byte at a time, `pauseMs` apart, until it is all out,
// the client goes or the server stops.
void Trickle(int fd, const std::string& text, int pauseMs, int stopFd) {
    for (char c : text) {
        if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1)
            return;
        pollfd p[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
        if (::poll(p, 2, pauseMs) != 0)
            return;
    }
}

} // namespace

// Every byte comes well within the receive wait, yet a status line, a
// header block or a body that trickles ends at the request's deadline or
// below the body's minimum rate; a line cut off by a time-out is no line.
TEST_F(HttpDownload, ATricklingServerMeetsTheRequestsDeadline) {
    const std::string padding(3000, 'x');
    struct SCase {
        const char* name;
        std::string head; // what the GET's answer sends at once
        std::string trickled;
        int result;
    } cases[] = {
        {"status line", "", "HTTP/1.0 200 OK " + padding + "\r\n\r\n", kHttpNoStatus},
        {"status line cut off", "HTTP/1.0 200", "", kHttpNoStatus},
        {"headers", "HTTP/1.0 200 OK\r\n", "X-Padding: " + padding + "\r\n\r\n", kHttpBadRequest},
        {"body", "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n", std::string(100000, 'b'),
         kHttpBadLength},
        {"body without a length", "HTTP/1.0 200 OK\r\n\r\n", std::string(100000, 'b'),
         kHttpBadLength},
    };
    client.SetReceiveWait(1);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedServer server([&](int fd, const std::string& request, int stopFd) {
            if (request.rfind("HEAD", 0) == 0) {
                SendText(fd, "HTTP/1.0 405 Not Allowed\r\n\r\n");
                return;
            }
            SendText(fd, c.head);
            if (c.trickled.empty()) {
                pollfd p[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
                ::poll(p, 2, 60000);
            }
            Trickle(fd, c.trickled, 100, stopFd);
        });
        EXPECT_EQ(Fetch(server.Url("/a.bin")), c.result);
    }
}

// A body that keeps above the minimum rate is fetched whole, however long
// it takes past the deadline of its request's status line and headers.
TEST_F(HttpDownload, ABodyAboveTheMinimumRateOutlastsTheHeadersDeadline) {
    const std::string body = Pattern(24000);
    CScriptedServer server([&](int fd, const std::string& request, int stopFd) {
        SendText(fd, "HTTP/1.0 200 OK\r\nContent-Length: 24000\r\n\r\n");
        if (request.rfind("HEAD", 0) == 0)
            return;
        // Four times the minimum rate, for three times the headers' two
        // receive waits.
        for (std::size_t at = 0; at < body.size(); at += 2000) {
            SendText(fd, body.substr(at, 2000));
            pollfd p{stopFd, POLLIN, 0};
            if (::poll(&p, 1, 500) != 0)
                return;
        }
    });
    client.SetReceiveWait(1);
    EXPECT_EQ(Fetch(server.Url("/a.bin")), 200);
    EXPECT_EQ(ReadBytes(local.file("a.bin")), body);
}

TEST_F(HttpDownload, CancelEndsARunningTransferAtOnce) {
    std::atomic<int> bodies{0};
    CScriptedServer server([&](int fd, const std::string& request, int stopFd) {
        if (request.rfind("HEAD", 0) == 0) {
            SendText(fd, "HTTP/1.0 405 Not Allowed\r\n\r\n");
            return;
        }
        SendText(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nabc");
        ++bodies;
        // Stalls until the client goes.
        pollfd p[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
        ::poll(p, 2, 60000);
    });
    // The stop comes while the body of the second GET runs (the first one
    // only asks for the size), however slow the machine.
    std::thread stopper([&] {
        WaitUntil([&] { return bodies >= 2; }, 60000);
        client.CloseConnection();
    });
    // The receive wait alone would hold it for 15 seconds per wait.
    int result = Fetch(server.Url("/a.bin"));
    stopper.join();
    EXPECT_LT(result, 0);
}

// The check connects to the host itself on its own thread and reports
// once; a closed port fails.
TEST(Connectivity, ReachesTheHostAndFailsOnAClosedPort) {
    TempDir www;
    CNginx nginx(www.path());
    CLoopbackPort closed(false);
    const struct {
        std::string host;
        int reached;
    } cases[] = {{nginx.Host(), 1}, {"127.0.0.1:" + std::to_string(closed.Port()), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        std::mutex lock;
        std::vector<std::pair<int, int>> answers;
        auto check = CInetCheckThread::Create(c.host, [&](int reached, int again) {
            std::lock_guard<std::mutex> guard(lock);
            answers.emplace_back(reached, again);
        });
        ASSERT_TRUE(check->Launch());
        check->StartWork();
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard<std::mutex> guard(lock);
            return !answers.empty();
        }));
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(answers, (std::vector<std::pair<int, int>>{{c.reached, c.reached}}));
    }
}

// A request body goes out after the header block; one the server does not
// take whole is -5.
TEST(HttpRequest, SendsItsBodyOrSaysItWasNotSentWhole) {
    CScriptedServer answering(
        [](int fd, const std::string&, int) { SendText(fd, "HTTP/1.0 200 OK\r\n\r\n"); });
    CScriptedServer closing([](int, const std::string&, int) {});
    CHttpDownloader client;
    const std::string small = "a=1";
    const std::string large(16 * 1024 * 1024, 'x');
    ASSERT_EQ(client.ParseUrl(answering.Url("/form")), 0);
    EXPECT_EQ(client.SendRequest("POST", client.Path(), "", 0, small.data(), small.size()), 200);
    ASSERT_EQ(client.ParseUrl(closing.Url("/form")), 0);
    EXPECT_EQ(client.SendRequest("POST", client.Path(), "", 0, large.data(), large.size()),
              kHttpBodyNotSent);
}

// Resuming: the block that brings the 1024 bytes already on disk back is not
// reported, even when the rest of the file came with it.
TEST_F(HttpDownload, TheBlockThatProvesTheOverlapIsNotReported) {
    WriteBytes(local.file("a.bin"), content.substr(0, 9000));
    CScriptedServer server([&](int fd, const std::string& request, int) {
        if (request.rfind("HEAD", 0) == 0) {
            SendText(fd, "HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n");
            return;
        }
        // Headers and the 2024 bytes from 7976 on, in one piece.
        SendText(fd, "HTTP/1.0 206 Partial Content\r\nContent-Length: 2024\r\n"
                     "Content-Range: bytes 7976-9999/10000\r\n\r\n" +
                         content.substr(7976));
    });
    std::vector<std::pair<int, long>> transfers;
    client.SetTransferSink([&](int code, long value) { transfers.emplace_back(code, value); });
    EXPECT_EQ(Fetch(server.Url("/a.bin")), 206);
    EXPECT_EQ(ReadBytes(local.file("a.bin")), content);
    EXPECT_EQ(transfers, (std::vector<std::pair<int, long>>{{1, 10000}, {3, 0}}));
}

// A server that does not know its file's total length says so with "*"; the
// range still starts where the resume asked, so the partial file is kept.
TEST_F(HttpDownload, ARangeOfUnknownTotalResumesAtItsStart) {
    WriteBytes(local.file("a.bin"), content.substr(0, 5000));
    std::mutex lock;
    std::vector<std::string> requestLines;
    CScriptedServer server([&](int fd, const std::string& request, int) {
        {
            std::lock_guard<std::mutex> guard(lock);
            requestLines.push_back(request.substr(0, request.find("\r\n")));
        }
        if (request.rfind("HEAD", 0) == 0)
            SendText(fd, "HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n");
        else if (request.find("\r\nRange: bytes=3976-\r\n") != std::string::npos)
            SendText(fd, "HTTP/1.0 206 Partial Content\r\nContent-Length: 6024\r\n"
                         "Content-Range: bytes 3976-9999/*\r\n\r\n" +
                             content.substr(3976));
        else
            SendText(fd, "HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n" + content);
    });
    EXPECT_EQ(Fetch(server.Url("/a.bin")), 206);
    EXPECT_EQ(ReadBytes(local.file("a.bin")), content);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(requestLines,
              (std::vector<std::string>{"HEAD /a.bin HTTP/1.0", "GET /a.bin HTTP/1.0"}));
}

// A redirect's target is the first word of its Location line, and a later
// Location line without a word does not take it back.
TEST_F(HttpDownload, ARedirectTargetIsTheLocationsFirstWord) {
    CScriptedServer server([&](int fd, const std::string& request, int) {
        if (request.find(" /files/a.bin HTTP/1.0\r\n") != std::string::npos)
            SendText(fd, "HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n" + content);
        else
            SendText(fd, "HTTP/1.0 302 Found\r\nLocation: /files/a.bin (moved)\r\n"
                         "Location:\r\n\r\n");
    });
    EXPECT_EQ(Fetch(server.Url("/moved/a.bin")), 200);
    EXPECT_EQ(ReadBytes(local.file("a.bin")), content);
}
