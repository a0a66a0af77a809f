/*
 * Plays nothing: it logs the wave paths in call order and counts the beeps until clear() resets
 * both.
 */
#pragma once

#include "platform/sound/ISound.h"

#include <QStringList>

class FakeSound : public platform::ISound {
public:
    void playWav(const QString& path) override { m_plays.append(path); }
    void beep() override { ++m_beeps; }

    const QStringList& plays() const { return m_plays; }
    int beeps() const { return m_beeps; }
    void clear();

private:
    QStringList m_plays;
    int m_beeps = 0;
};
