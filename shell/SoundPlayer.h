#pragma once
// The event sounds on Qt Multimedia: the built-in sounds by id from the
// resource module (the language pack's when it carries them) and wave files
// by path. Where the machine has no audio output nothing plays and the call
// reports FALSE, as it does for a missing or unreadable sound.
#include <QObject>
#include <QString>
#include <QUrl>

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
    bool PlayWaveFile(const std::string& path) override;

    // TRUE when the desktop offers an audio output to play on.
    static bool HasAudioOutput();
    // The sound started last (empty before the first), for tests.
    QUrl LastSource() const { return m_last; }

private:
    bool Start(const QUrl& source);
    void StartHere(const QUrl& source);

    QSoundEffect* m_effect = nullptr;
    QUrl m_last;
};

// Installs the player for the core's PlayWaveResource / PlayWaveFile and the
// sound file dialog's "listen" button; nullptr puts the silent default back.
void InstallSoundPlayer(CQtSoundPlayer* player);

} // namespace bv
