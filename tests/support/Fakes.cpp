/*
 * Holds the bodies of the test fakes that do more than return a field. Dialog and shell calls are
 * recorded first, then answered from a queue if the test filled one and from a default otherwise.
 */
#include "support/FakeClock.h"
#include "support/FakeDialogs.h"
#include "support/FakeKeyring.h"
#include "support/FakeShell.h"
#include "support/FakeSound.h"
#include "support/FakeSystemFacts.h"

#include <utility>

// Returns the value before the step: after setTick(500) with a step of 100, the first read gives
// 500 and the second 600.
uint32_t FakeClock::tickCount() {
    const uint32_t tick = m_tick;
    m_tick += m_tickStep;
    return tick;
}

void FakeClock::advance(int32_t seconds) {
    m_now += seconds;
    // Unsigned arithmetic wraps modulo 2^32, so advance(-1) takes 1000 off the tick count.
    m_tick += uint32_t(seconds) * 1000u;
}

int FakeDialogs::messageBox(QWidget* /*owner*/, const QString& text, const QString& caption,
                            int buttons) {
    m_messages.append({text, caption, buttons});
    if (!m_answers.isEmpty())
        return m_answers.dequeue();
    // Only the type bits pick the default answer, so icon flags in buttons make no difference.
    return (buttons & platform::MB_TYPEMASK) == platform::MB_YESNO ? platform::IDNO
                                                                   : platform::IDOK;
}

QString FakeDialogs::openFile(QWidget* /*owner*/, const platform::OpenFileRequest& request) {
    m_fileRequests.append(request);
    return m_files.isEmpty() ? QString() : m_files.dequeue();
}

QString FakeDialogs::saveFile(QWidget* owner, const platform::OpenFileRequest& request) {
    return openFile(owner, request);
}

QStringList FakeDialogs::texts() const {
    QStringList texts;
    for (const ShownMessage& message : m_messages)
        texts.append(message.text);
    return texts;
}

void FakeDialogs::clear() {
    m_answers.clear();
    m_files.clear();
    m_messages.clear();
    m_fileRequests.clear();
}

void FakeSound::clear() {
    m_plays.clear();
    m_beeps = 0;
}

int FakeShell::shellExecute(const QString& verb, const QString& file, const QString& parameters,
                            const QString& directory, int showMode) {
    m_calls.append({verb, file, parameters, directory, showMode});
    const int result = m_results.isEmpty() ? m_result : m_results.dequeue();
    // Results above 32 mean success, as with ShellExecute, and only these use up a group number.
    m_lastGroup = result > 32 ? m_nextGroup++ : 0;
    // A failed start does not reach the exchange, so exitNextAtOnce() stays armed for the next
    // successful one.
    if (m_lastGroup != 0 && !std::exchange(m_exitNext, false))
        m_alive.insert(m_lastGroup);
    return result;
}

void FakeShell::endProcessGroup(int64_t group, int waitMs) {
    (void)waitMs;
    // A group that is already gone is not recorded again.
    if (m_alive.remove(group))
        m_ended.append(group);
}

std::optional<QString> FakeKeyring::readPassword(const QString& entry) {
    const auto found = m_passwords.constFind(entry);
    if (found == m_passwords.cend())
        return std::nullopt;
    return found.value();
}

bool FakeKeyring::writePassword(const QString& entry, const QString& password) {
    m_passwords.insert(entry, password);
    return true;
}

bool FakeKeyring::deletePassword(const QString& entry) {
    m_passwords.remove(entry);
    return true;
}

bool FakeSystemFacts::startSockets() {
    ++m_socketStarts;
    return m_socketsStart;
}
