#pragma once
// The event sounds on Qt Multimedia: the built-in sounds by id from the
// resource module (the language pack's when it carries them) and wave files
// by path. Where the machine has no audio output nothing plays and the call
// reports FALSE, as it does for a missing or unreadable sound.
#include <QObject>
#include <QString>
#include <QUrl>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "store/SystemUtil.h"

class QByteArray;
class QSoundEffect;

namespace bv {

// What a wave file's header says about its samples.
struct CWaveFormat {
    int AudioFormat = 0; // 1 PCM, 3 floating point, 0xFFFE extensible
    int Channels = 0;
    int SampleRate = 0;
    int BitsPerSample = 0;
    long long DataBytes = 0;
};

// TRUE when `head` (the first bytes of a file of `totalSize` bytes) is a
// RIFF/WAVE header the player can play: a format chunk of uncompressed
// samples and a non-empty data chunk that the file really holds.
bool ParseWave(const QByteArray& head, long long totalSize, CWaveFormat* format = nullptr);

class CQtSoundPlayer : public QObject, public ISoundPlayer {
    Q_OBJECT
public:
    explicit CQtSoundPlayer(QObject* parent = nullptr);
    ~CQtSoundPlayer() override;

    bool PlayWaveResource(unsigned id) override;
    // Hands the path to the player's reader thread and returns at once (FALSE
    // only for an empty path): a sound file is any path a settings file names,
    // and the window's thread never opens it. The reader takes a regular file
    // only, opened without blocking (a FIFO or device under the name is passed
    // over), and starts it when it is a wave the player can play.
    bool PlayWaveFile(const std::string& path) override;

    // TRUE when the desktop offers an audio output to play on.
    static bool HasAudioOutput();
    // The sound started last (empty before the first), for tests.
    QUrl LastSource() const { return m_last; }

signals:
    // On the player's thread, once the reader has looked at a sound file:
    // whether it was started.
    void WaveFileDone(const QString& path, bool started);

private:
    bool Start(const QUrl& source);
    void StartHere(const QUrl& source);
    void ReadFiles();

    QSoundEffect* m_effect = nullptr;
    QUrl m_last;
    // The reader: one path waits at most (a newer one replaces it, as a new
    // sound cuts off the one playing); it ends with the player.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<std::string> m_pending;
    bool m_stopping = false;
    std::thread m_reader;
};

// Installs the player for the core's PlayWaveResource / PlayWaveFile and the
// sound file dialog's "listen" button; nullptr puts the silent default back.
void InstallSoundPlayer(CQtSoundPlayer* player);

} // namespace bv
