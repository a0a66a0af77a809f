#pragma once

#include "platform/ras/RasStore.h"
#include "platform/ras/ServiceWindows.h"

#include <QDialog>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QLabel;
class QLineEdit;
class QCheckBox;
class QTreeWidget;
class QPushButton;
class QFormLayout;

namespace platform {

class SimulatedRas;

// Control ids of the status window, read by whoever watches the connection.
enum : int { kSpeedControlId = 1001, kElapsedControlId = 1002, kFramingControlId = 1007 };

// "Connected to <entry>": speed, elapsed time (ticking) and framing of a line that is up.
class RasStatusWindow final : public QWidget {
    Q_OBJECT
public:
    explicit RasStatusWindow(const RasConnectionRecord& record);
    void showElapsed(qint64 now);

protected:
    // Closing only hides it; it goes with its connection.
    void closeEvent(QCloseEvent* event) override;

private:
    qint64 m_connectTime;
    QLabel* m_elapsed;
};

// Shown when a line drops; Cancel ends the service's redial and releases the line.
class RasReestablishDialog final : public QDialog {
    Q_OBJECT
public:
    explicit RasReestablishDialog(const QString& entryName);
};

// The service's dialog for a new entry or the properties of one.
class RasEntryDialog final : public QDialog {
    Q_OBJECT
public:
    // existingNames: the other entries, which the name must not take.
    RasEntryDialog(QWidget* owner, const QString& name, const RasEntry& entry,
                   const QStringList& existingNames);

    QString entryName() const;
    const RasEntry& entry() const { return m_entry; }
    // Why the last OK was refused, empty when it was not.
    QString problem() const;

public slots:
    void accept() override;

private:
    void addField(const QString& label, const QString& property, const QString& tip);
    bool refuse(QWidget* field, const QString& message);

    RasEntry m_entry;
    QStringList m_existingNames;
    QLineEdit* m_name;
    std::vector<std::pair<QString, QLineEdit*>> m_fields;
    QLineEdit* m_password;
    QCheckBox* m_removePassword;
    QLabel* m_problem;
    QFormLayout* m_form;
};

// The Dial-Up Networking folder: the entries with their connection state.
class RasPhonebookWindow final : public QWidget {
    Q_OBJECT
public:
    explicit RasPhonebookWindow(SimulatedRas& ras);
    void refresh();

private:
    std::optional<QString> selectedEntry() const;
    void createEntry();
    void editEntry();
    void deleteEntry();
    void dialEntry();
    void dialWithSavedParams(const QString& name);
    void hangUpEntry();
    void showProblem(DWORD code);

    SimulatedRas& m_ras;
    QTreeWidget* m_list;
    QLabel* m_problem;
};

// The service's windows in a process with a GUI.
class RasServiceWindows final : public IServiceWindows {
public:
    explicit RasServiceWindows(SimulatedRas& ras);
    ~RasServiceWindows() override;

    void Sync(const std::vector<RasConnectionRecord>& connections, qint64 now) override;
    std::optional<std::pair<QString, RasEntry>> RunEntryDialog(QWidget* owner, const QString& name,
                                                               const RasEntry& entry,
                                                               const QStringList& others) override;
    void ShowPhonebook() override;
    void RefreshPhonebook() override;

private:
    SimulatedRas& m_ras;
    std::map<HRASCONN, std::unique_ptr<RasStatusWindow>> m_statusWindows;
    std::map<HRASCONN, std::unique_ptr<RasReestablishDialog>> m_reestablishDialogs;
    std::set<HRASCONN> m_dropsSeen;
    std::unique_ptr<RasPhonebookWindow> m_phonebookWindow;
};

} // namespace platform
