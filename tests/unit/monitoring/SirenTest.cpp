// The siren of an alarm through the sound output: SDL's disk driver writes what
// would be heard into a file, so that its length and level can be checked.

#include "monitoring/Monitoring.h"
#include "platform/Clock.h"

#include "Wait.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr int kRate = 44100;
constexpr int kFileMs = 300;
constexpr int kAmplitude = 20000;

// A mono 16-bit WAV: a square wave of the given amplitude, kFileMs long.
void WriteSquareWav(const QString& path)
{
    const int frames = kRate * kFileMs / 1000;
    QByteArray data;
    QDataStream pcm(&data, QIODevice::WriteOnly);
    pcm.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < frames; ++i) pcm << static_cast<qint16>((i / 50) % 2 ? kAmplitude : -kAmplitude);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + data.size());
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(kRate) << quint32(kRate * 2) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(data.size());
    out.writeRawData(data.constData(), data.size());
}

// The sound output goes to a file while the fixture lives.
struct TSirenFixture : ::testing::Test {
    QTemporaryDir dir;
    QString output;
    QByteArray oldDriver;
    TManualClock clock;
    TAppContext app;
    TMonitoringDisplay display{app};
    std::unique_ptr<TMonitoring> monitoring;
    TCamera camera;
    int sirenEnds = 0;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        output = dir.filePath(QStringLiteral("heard.raw"));
        oldDriver = qgetenv("SDL_AUDIODRIVER");
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", output.toLocal8Bit());
        TClock::Install(&clock);
        app.ProgramFolder = dir.path();
        monitoring = std::make_unique<TMonitoring>(app, display);
        // Each play-through takes kFileMs on the program's clock as well.
        TCameraEngine& player = monitoring->AudioPlayer();
        auto loop = player.OnPlayerStateChanged;
        player.OnPlayerStateChanged = [this, loop](TCameraEngine* sender, TPlayerState o, TPlayerState n) {
            if (n == ps_Paused) {
                ++sirenEnds;
                clock.AdvanceMs(kFileMs);
            }
            loop(sender, o, n);
        };

        camera.CustomTitle = QStringLiteral("Garage");
        camera.alarm_PlayAudioAlarm = true;
        camera.alarm_SoundIndex = 0;
        camera.alarm_DurationOfAlarm_sec = 2;
        camera.alarm_DelayBetweenSoundAlarms_min = 1;
        camera.alarm_Volume = 5;
        app.MainForm->MinTimeOfNextSoundAlarm = NowDays() - 1.0 / 86400;
    }
    void TearDown() override
    {
        monitoring.reset();
        TClock::Install(nullptr);
        qputenv("SDL_AUDIODRIVER", oldDriver);
        qunsetenv("SDL_DISKAUDIOFILE");
        qunsetenv("SDL_DISKAUDIODELAY");
    }
    std::vector<qint16> Heard() const
    {
        QFile f(output);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = f.readAll();
        std::vector<qint16> samples(static_cast<size_t>(bytes.size()) / 2);
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
        return samples;
    }
    qint64 HeardBytes() const { return QFileInfo(output).size(); }
    void ExpectSevenWholePlayThroughs();
};

// Runs one 2 s alarm and checks what was heard.
void TSirenFixture::ExpectSevenWholePlayThroughs()
{
    WriteSquareWav(dir.filePath(QStringLiteral("0.wav")));
    QStringList log;
    app.MessageSink = [&](const QString& t) { log << t; };
    monitoring->VGOnMotionDetected(camera, 0.05);
    EXPECT_EQ(log, QStringList{QStringLiteral("ALARM on camera Garage: Sirene is enabled")});
    EXPECT_EQ(monitoring->AudioPlayer().AudioVolume(), 32768);
    EXPECT_EQ(monitoring->AudioPlayer().PlayerFileName(), dir.filePath(QStringLiteral("0.wav")));

    // 2 s of siren from a 0.3 s file: seven play-throughs (the seventh ends after the time).
    ASSERT_TRUE(WaitFor([&] { return sirenEnds >= 7; }, 30000));
    EXPECT_EQ(monitoring->AudioPlayer().PlayerState(), ps_Paused);
    // Half a second more of output (silence) shows that no eighth play-through began.
    const qint64 at = HeardBytes();
    ASSERT_TRUE(WaitFor([&] { return HeardBytes() > at + kRate; }, 30000));
    EXPECT_EQ(sirenEnds, 7);
    EXPECT_EQ(monitoring->AudioPlayer().PlayerState(), ps_Paused);

    // What was heard: the square wave at half its amplitude, seven times its length.
    std::vector<int> levels;
    for (qint16 s : Heard())
        if (std::abs(s) > 100) levels.push_back(std::abs(s));
    ASSERT_FALSE(levels.empty());
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    EXPECT_NEAR(levels[levels.size() / 2], kAmplitude / 2, kAmplitude / 100);
    const double playThroughs = double(levels.size()) / (kRate * kFileMs / 1000);
    EXPECT_NEAR(playThroughs, 7.0, 0.25) << levels.size() << " samples above silence";
}

TEST_F(TSirenFixture, PlaysWholePlayThroughsForItsDurationAtItsVolume)
{
    ExpectSevenWholePlayThroughs();
}

// A sound device that plays slower than the clock runs (a busy machine): each
// play-through is still heard to its end before the next one starts.
TEST_F(TSirenFixture, ADeviceBehindTheClockStillHearsEveryPlayThroughWhole)
{
    qputenv("SDL_DISKAUDIODELAY", "40");  // 40 ms per 23 ms buffer
    ExpectSevenWholePlayThroughs();
}

TEST_F(TSirenFixture, MissingSirenFilePlaysNothingAndTheAlarmGoesOn)
{
    camera.notification_SendSMS = true;
    camera.notification_SMSMobilePhoneNumber = QStringLiteral("+100");
    camera.SMS_NextMinTimeToSend = NowDays() - 1.0 / 86400;
    int sms = 0;
    monitoring->Hooks.SMSOnTimer = [&](TCamera& c, TCameraTimer*) { sms += &c == &camera; };
    QStringList log;
    app.MessageSink = [&](const QString& t) { log << t; };
    monitoring->VGOnMotionDetected(camera, 0.05);
    EXPECT_EQ(log, (QStringList{QStringLiteral("ALARM on camera Garage: Sirene is enabled"),
                                QStringLiteral("ALARM on camera Garage: Sending sms to +100")}));
    EXPECT_EQ(sms, 1);
    EXPECT_EQ(monitoring->AudioPlayer().PlayerState(), ps_Closed);
}
}  // namespace
