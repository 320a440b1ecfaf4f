#include "shell/SoundPlayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAudioDevice>
#include <QByteArray>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "resources/module/ResourceModule.h"
#include "toolkit/SoundFileDialog.h"

namespace bv {
namespace {

// Enough of a file to find its format and data chunks behind any
// list or fact chunks that come first.
constexpr qint64 kHeadBytes = 64 * 1024;

quint32 U32(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint32>(data.constData() + at);
}

quint16 U16(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint16>(data.constData() + at);
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool IsSocket(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// TRUE when a client.conf names a server ("default-server = ...").
bool NamesDefaultServer(const std::string& path) {
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        const auto start = line.find_first_not_of(" \t");
        if (start != std::string::npos && line.compare(start, 14, "default-server") == 0)
            return true;
    }
    return false;
}

// Where a sound client looks for the sound server (PulseAudio, or PipeWire
// serving its socket): a server named in the environment or in client.conf,
// the session's socket, the system-wide one. Without any, Qt Multimedia's
// first look at the audio devices would only print a warning of its own.
bool SoundServerMayRun() {
    if (!Variable("PULSE_SERVER").empty())
        return true;
    const std::string runtime = Variable("XDG_RUNTIME_DIR");
    if (!runtime.empty() && IsSocket(runtime + "/pulse/native"))
        return true;
    if (IsSocket("/run/pulse/native") || IsSocket("/var/run/pulse/native"))
        return true;
    std::string config = Variable("XDG_CONFIG_HOME");
    if (config.empty() && !Variable("HOME").empty())
        config = Variable("HOME") + "/.config";
    return (!config.empty() && NamesDefaultServer(config + "/pulse/client.conf")) ||
           NamesDefaultServer("/etc/pulse/client.conf");
}

std::atomic<bool> g_toldNoOutput{false};

// The head of a playable wave file at `path`: a regular file only, opened
// without blocking so that a FIFO or a device cannot hold the reader.
bool ReadPlayableWave(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat status {};
    bool playable = false;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        QByteArray head(qsizetype(std::min<long long>(kHeadBytes, status.st_size)), '\0');
        qsizetype filled = 0;
        while (filled < head.size()) {
            const ssize_t got = ::read(fd, head.data() + filled, std::size_t(head.size() - filled));
            if (got <= 0)
                break;
            filled += got;
        }
        head.resize(filled);
        playable = ParseWave(head, status.st_size);
    }
    ::close(fd);
    return playable;
}

} // namespace

bool ParseWave(const QByteArray& head, long long totalSize, CWaveFormat* format) {
    if (head.size() < 12 || totalSize < head.size() || head.left(4) != "RIFF" ||
        head.mid(8, 4) != "WAVE")
        return false;
    CWaveFormat found;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= head.size()) {
        const QByteArray id = head.mid(at, 4);
        const long long size = U32(head, at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > head.size())
                return false;
            found.AudioFormat = U16(head, body);
            found.Channels = U16(head, body + 2);
            found.SampleRate = int(U32(head, body + 4));
            found.BitsPerSample = U16(head, body + 14);
            haveFormat = true;
        } else if (id == "data") {
            // The samples must follow the format and the file must hold them.
            if (!haveFormat || size <= 0 || body + size > totalSize)
                return false;
            found.DataBytes = size;
            const bool known =
                found.AudioFormat == 1 || found.AudioFormat == 3 || found.AudioFormat == 0xFFFE;
            const bool bits = found.BitsPerSample == 8 || found.BitsPerSample == 16 ||
                              found.BitsPerSample == 24 || found.BitsPerSample == 32;
            if (!known || !bits || found.Channels < 1 || found.Channels > 8 ||
                found.SampleRate <= 0)
                return false;
            if (format)
                *format = found;
            return true;
        }
        // Chunks are padded to an even length.
        at = body + qsizetype(size + (size & 1));
    }
    return false;
}

CQtSoundPlayer::CQtSoundPlayer(QObject* parent)
    : QObject(parent), m_effect(new QSoundEffect(this)), m_reader([this] { ReadFiles(); }) {}

CQtSoundPlayer::~CQtSoundPlayer() {
    {
        std::scoped_lock lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_reader.join();
}

void CQtSoundPlayer::ReadFiles() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_pending; });
        if (m_stopping)
            return;
        const std::string path = std::move(*m_pending);
        m_pending.reset();
        lock.unlock();
        const bool playable = ReadPlayableWave(path);
        const QString name = QString::fromStdString(path);
        QMetaObject::invokeMethod(
            this,
            [this, name, playable] {
                const bool started = playable && Start(QUrl::fromLocalFile(name));
                emit WaveFileDone(name, started);
            },
            Qt::QueuedConnection);
        lock.lock();
    }
}

bool CQtSoundPlayer::HasAudioOutput() {
    return SoundServerMayRun() && !QMediaDevices::audioOutputs().isEmpty();
}

bool CQtSoundPlayer::PlayWaveResource(unsigned id) {
    const QString path = res::ResourceModule::SoundPath(int(id));
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (!ParseWave(data, data.size()))
        return false;
    return Start(QUrl(QStringLiteral("qrc") + path));
}

bool CQtSoundPlayer::PlayWaveFile(const std::string& path) {
    if (path.empty())
        return false;
    {
        std::scoped_lock lock(m_lock);
        m_pending = path;
    }
    m_wake.notify_one();
    return true;
}

bool CQtSoundPlayer::Start(const QUrl& source) {
    if (!HasAudioOutput()) {
        // Said once a run, the first time a sound should play.
        if (!g_toldNoOutput.exchange(true))
            std::fputs("Brevaned: no sound output found (no sound server is running): event "
                       "sounds are not played\n",
                       stderr);
        return false;
    }
    // The effect lives on the thread that made the player; a call from
    // elsewhere starts it there and does not wait.
    if (QThread::currentThread() == thread())
        StartHere(source);
    else
        QMetaObject::invokeMethod(
            this, [this, source] { StartHere(source); }, Qt::QueuedConnection);
    return true;
}

void CQtSoundPlayer::StartHere(const QUrl& source) {
    // A new sound cuts off the one still playing.
    m_effect->stop();
    m_effect->setAudioDevice(QMediaDevices::defaultAudioOutput());
    m_effect->setSource(source);
    m_effect->play();
    m_last = source;
}

void InstallSoundPlayer(CQtSoundPlayer* player) {
    SetSoundPlayer(player);
    if (player)
        tk::CFileDialogEx::SetPlayer(
            [](const QString& path) { return PlayWaveFile(path.toStdString()); });
    else
        tk::CFileDialogEx::SetPlayer([](const QString&) { return false; });
}

} // namespace bv
