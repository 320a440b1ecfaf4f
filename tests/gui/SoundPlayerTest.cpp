// The event sounds: the built-in sounds are playable wave data found by id
// (the test machine has no audio output, so no test listens to them), and
// the player refuses what it could not play.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QSignalSpy>
#include <QtEndian>

#include "TempDir.h"
#include "resources/module/ResourceModule.h"
#include "shell/SoundPlayer.h"

using namespace bv;

namespace {

QByteArray Chunk(const char* id, const QByteArray& body) {
    QByteArray chunk(id, 4);
    char size[4];
    qToLittleEndian<quint32>(quint32(body.size()), size);
    return chunk + QByteArray(size, 4) + body;
}

QByteArray Format(quint16 format, quint16 channels, quint32 rate, quint16 bits) {
    QByteArray body(16, '\0');
    qToLittleEndian<quint16>(format, body.data());
    qToLittleEndian<quint16>(channels, body.data() + 2);
    qToLittleEndian<quint32>(rate, body.data() + 4);
    qToLittleEndian<quint32>(rate * channels * bits / 8, body.data() + 8);
    qToLittleEndian<quint16>(quint16(channels * bits / 8), body.data() + 12);
    qToLittleEndian<quint16>(bits, body.data() + 14);
    return Chunk("fmt ", body);
}

QByteArray Wave(const QByteArray& chunks) {
    QByteArray head("RIFF");
    char size[4];
    qToLittleEndian<quint32>(quint32(chunks.size() + 4), size);
    return head + QByteArray(size, 4) + "WAVE" + chunks;
}

} // namespace

TEST(SoundPlayer, BuiltInSoundsAreShortPlayableWaves) {
    for (int id : {158, 159, 160}) {
        const QByteArray data = res::ResourceModule::Sound(id);
        CWaveFormat format;
        ASSERT_TRUE(ParseWave(data, data.size(), &format)) << id;
        EXPECT_EQ(format.AudioFormat, 1) << id;
        EXPECT_EQ(format.Channels, 1) << id;
        EXPECT_EQ(format.BitsPerSample, 16) << id;
        // A short alert: under a second, over a tenth.
        const double seconds = double(format.DataBytes) / (format.SampleRate * 2);
        EXPECT_GT(seconds, 0.1) << id;
        EXPECT_LT(seconds, 1.0) << id;
        EXPECT_EQ(res::ResourceModule::SoundPath(id),
                  QStringLiteral(":/brevaned/sounds/%1.wav").arg(id));
    }
    EXPECT_TRUE(res::ResourceModule::SoundPath(161).isEmpty());
}

TEST(SoundPlayer, WaveHeadersItCannotPlayAreRefused) {
    const QByteArray samples(400, '\x10');
    const QByteArray good = Wave(Format(1, 1, 22050, 16) + Chunk("data", samples));
    struct Case {
        const char* what;
        QByteArray data;
        long long size;
        bool playable;
    } cases[] = {
        {"plain PCM", good, good.size(), true},
        {"a list chunk first",
         Wave(Chunk("LIST", "abc") + QByteArray(1, '\0') + Format(1, 2, 44100, 16) +
              Chunk("data", samples)),
         -1, true},
        {"cut inside its samples", good.left(good.size() - 10), good.size() - 10, false},
        {"no data chunk", Wave(Format(1, 1, 22050, 16)), -1, false},
        {"samples before the format", Wave(Chunk("data", samples) + Format(1, 1, 22050, 16)), -1,
         false},
        {"compressed (ADPCM)", Wave(Format(2, 1, 22050, 4) + Chunk("data", samples)), -1, false},
        {"no channels", Wave(Format(1, 0, 22050, 16) + Chunk("data", samples)), -1, false},
        {"empty data", Wave(Format(1, 1, 22050, 16) + Chunk("data", {})), -1, false},
        {"not RIFF", QByteArray("ID3\x03") + good.mid(4), good.size(), false},
        {"too short", QByteArray("RIFF"), 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseWave(c.data, c.size < 0 ? c.data.size() : c.size), c.playable) << c.what;
}

// A sound file is looked at on the player's reader thread: the call returns
// at once, and the reader starts only a playable regular file, and only when
// there is an output. A FIFO or a device under the name is passed over
// without waiting for a writer.
TEST(SoundPlayer, ReportsFalseForWhatItCannotPlayAndWithoutAnOutput) {
    CQtSoundPlayer player;
    InstallSoundPlayer(&player);
    EXPECT_FALSE(PlayWaveResource(1));
    EXPECT_FALSE(PlayWaveFile(""));
    TempDir dir;
    const std::string text = dir.file("notes.wav");
    {
        QFile file(QString::fromStdString(text));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a wave file at all, only text");
    }
    const std::string fifo = dir.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string wave = dir.file("copy.wav");
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(":/brevaned/sounds/159.wav"), QString::fromStdString(wave)));

    // A built-in sound and a good file start exactly when there is an output.
    const bool output = CQtSoundPlayer::HasAudioOutput();
    EXPECT_EQ(PlayWaveResource(158), output);
    EXPECT_EQ(player.LastSource().isEmpty(), !output);
    const struct {
        std::string path;
        bool started;
    } rows[] = {
        {"/nonexistent/alert.wav", false},
        {text, false},
        {fifo, false},
        {"/dev/zero", false},
        {wave, output},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        QSignalSpy done(&player, &CQtSoundPlayer::WaveFileDone);
        EXPECT_TRUE(PlayWaveFile(row.path));
        ASSERT_TRUE(done.wait(15000));
        EXPECT_EQ(done.at(0).at(0).toString().toStdString(), row.path);
        EXPECT_EQ(done.at(0).at(1).toBool(), row.started);
    }
    if (output) {
        EXPECT_EQ(player.LastSource(), QUrl::fromLocalFile(QString::fromStdString(wave)));
    }
    InstallSoundPlayer(nullptr);
    EXPECT_FALSE(PlayWaveResource(158));
}
