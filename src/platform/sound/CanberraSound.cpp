// The sound device, through libcanberra, the desktop's event-sound library: built as the
// module the sound service loads at the first sound.

#include "platform/sound/SoundDevice.h"

#include <QString>
#include <canberra.h>

namespace platform {

namespace {

// Playing ids: a new signal cancels the one still playing; the beep stands apart.
constexpr uint32_t kSignal = 1;
constexpr uint32_t kBeep = 2;

// Errors that belong to the one sound asked for, not to the sound output. A missing sound
// card reads as "not found" too; the wave files are checked before they come here.
bool IsSoundsOwnFault(int error) {
    return error == CA_ERROR_CORRUPT || error == CA_ERROR_DISABLED ||
           error == CA_ERROR_NOTSUPPORTED;
}

class CanberraSound : public ISound {
public:
    explicit CanberraSound(RecordSoundProblem record) : m_record(record) {
        int error = ca_context_create(&m_context);
        if (error == CA_SUCCESS) {
            ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Dialvane 95",
                                    CA_PROP_APPLICATION_ID, "com.fernhillsoftware.dialvane95",
                                    nullptr);
            error = ca_context_open(m_context);
        }
        Check(error);
    }

    ~CanberraSound() override {
        if (m_context != nullptr)
            ca_context_destroy(m_context);
    }

    void playWav(const QString& path) override {
        if (m_silent)
            return;
        ca_context_cancel(m_context, kSignal);
        const QByteArray file = path.toLocal8Bit();
        Check(ca_context_play(m_context, kSignal, CA_PROP_MEDIA_FILENAME, file.constData(),
                              CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr));
    }

    // The desktop's own alert sound stands in for the speaker.
    void beep() override {
        if (m_silent)
            return;
        Check(ca_context_play(m_context, kBeep, CA_PROP_EVENT_ID, "bell", CA_PROP_EVENT_DESCRIPTION,
                              "Alert", nullptr));
    }

private:
    // Without a sound output every later sound would fail the same way: say it once and
    // stop asking.
    void Check(int error) {
        if (error == CA_SUCCESS || IsSoundsOwnFault(error))
            return;
        m_silent = true;
        const QString reason = error == CA_ERROR_NOTFOUND
                                   ? QStringLiteral("no sound server or sound card found")
                                   : QString::fromUtf8(ca_strerror(error));
        m_record(QStringLiteral("no sound output (%1)").arg(reason));
    }

    RecordSoundProblem m_record;
    ca_context* m_context = nullptr;
    bool m_silent = false;
};

} // namespace

} // namespace platform

extern "C" Q_DECL_EXPORT void dvCreateSoundDevice(std::unique_ptr<platform::ISound>* device,
                                                  platform::RecordSoundProblem record) {
    *device = std::make_unique<platform::CanberraSound>(record);
}
