#pragma once

#include "common/CPropertyPage.h"

class CMainFrame;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;

// The "General" page: dialing, connection-window and start / exit preferences. Everything it
// shows is read from the settings when the page opens and written back on OK and Apply.
class CP_gen : public CPropertyPage {
    Q_OBJECT

public:
    explicit CP_gen(CMainFrame* frame, QWidget* parent = nullptr);

    void OnInitDialog() override;
    void OnOK() override;

private:
    QCheckBox* AddCheck(const QString& text, int id);
    QSlider* AddSlider(int id);
    QLabel* AddSliderLabel(int id);
    void OnSliderMoved(QSlider* slider);
    // Sets the slider's label to the interval label of its position.
    void ShowInterval(const QSlider* slider);
    // Browses for a file for the edit; a chosen file replaces its text and marks the page.
    void Browse(QLineEdit* edit, const QString& defaultExtension);
    int IntervalSeconds(const QSlider* slider) const;

    CMainFrame* m_frame;

    QCheckBox* m_startupDial;
    QCheckBox* m_autoReestablish;
    QCheckBox* m_hideConnectedTo;
    QCheckBox* m_minimizeAtConnect;
    QCheckBox* m_saveOnExit;
    QCheckBox* m_fancyBackground;
    QCheckBox* m_dropOnExit;
    QSlider* m_refresh;
    QLabel* m_refreshLabel;
    QSlider* m_busyDelay;
    QLabel* m_busyDelayLabel;
    QLineEdit* m_scriptTool;
    QCheckBox* m_connectWavEnable;
    QCheckBox* m_connectBeep;
    QLineEdit* m_connectWav;
    QLineEdit* m_connectedToTitle;
    QLineEdit* m_reestablishTitle;
};
