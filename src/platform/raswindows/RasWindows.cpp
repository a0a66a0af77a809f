/*
 * Shows the service's windows with Qt: a status window for each line that is up, a dialog for each
 * drop, the entry editor and the phonebook. RasServiceWindows owns them and opens and closes the
 * first two in Sync, by comparing the connection list it is given with the handles it already
 * knows. The phonebook window passes its buttons on to SimulatedRas and rebuilds its rows from the
 * stores afterwards. The entry dialog edits a copy of the entry and saves nothing itself;
 * SimulatedRas stores what it hands back.
 */
#include "platform/raswindows/RasWindows.h"

#include "platform/ras/SimulatedRas.h"
#include "platform/windows/IWindowSystem.h"
#include "platform/windows/PlainText.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

namespace platform {

namespace {

// A Qt widget has no control number of its own, so the number travels as a dynamic property.
QLabel* ControlLabel(QWidget* parent, int controlId, const QString& text) {
    QLabel* label = PlainLabel(text, parent);
    label->setProperty(kControlIdProperty, controlId);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A failed dial keeps the state it stopped at, so the stored error is what separates "Failed" from
// "Dialing". The error is not looked at for a line that is up or dropped.
QString StateText(const RasConnectionRecord& record, qint64 now) {
    switch (record.stateAt(now)) {
    case RASCS_Connected:
        return QObject::tr("Connected");
    case RASCS_Disconnected:
        return QObject::tr("Line dropped");
    default:
        return record.error ? QObject::tr("Failed") : QObject::tr("Dialing");
    }
}

} // namespace

// Speed and framing come from the entry as it was dialled and are set once; only the duration
// changes afterwards. The window keeps the connect time and no reference to the record.
RasStatusWindow::RasStatusWindow(const RasConnectionRecord& record)
    : m_connectTime(record.connectTime) {
    setWindowTitle(PlainTitle(tr("Connected to ") + record.entryName));
    // The window opens by itself when a line comes up, so it must not take the keyboard from what
    // the user is doing.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QGridLayout(this);
    layout->addWidget(
        ControlLabel(this, kSpeedControlId,
                     tr("Connected at %1 bps").arg(record.entry.value(QStringLiteral("Speed")))),
        0, 0, 1, 2);
    layout->addWidget(new QLabel(tr("Duration:"), this), 1, 0);
    m_elapsed = ControlLabel(this, kElapsedControlId, QString());
    layout->addWidget(m_elapsed, 1, 1);
    layout->addWidget(new QLabel(tr("Server type:"), this), 2, 0);
    layout->addWidget(
        ControlLabel(this, kFramingControlId, record.entry.value(QStringLiteral("Framing"))), 2, 1);
    // Fills the label at once, so the window is never shown with an empty duration.
    showElapsed(WallClockNow());
}

// Both times are wall clock seconds: a line connected at 1000 and shown at 1065 has been up for 65
// seconds and reads "0:01:05".
void RasStatusWindow::showElapsed(qint64 now) {
    m_elapsed->setText(ElapsedText(now - m_connectTime));
}

// Closing only hides the window. It stays in the map of RasServiceWindows, where Sync finds it and
// does not show it again, so it remains out of sight for the rest of the connection.
void RasStatusWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

// Cancel, Escape and the close button all end in reject, whose rejected signal Sync connects to
// the release of the line.
RasReestablishDialog::RasReestablishDialog(const QString& entryName) {
    setWindowTitle(tr("Reestablish Connection"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PlainLabel(
        tr("The connection to %1 was lost. Waiting to reconnect...").arg(entryName), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setProperty(kControlIdProperty, kCancelControlId);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// existingNames holds the names of the other entries, without the one being edited. The object
// name of each field is the property it edits. An empty name means a new entry and changes the
// title.
RasEntryDialog::RasEntryDialog(QWidget* owner, const QString& name, const RasEntry& entry,
                               const QStringList& existingNames)
    : QDialog(owner), m_entry(entry), m_existingNames(existingNames) {
    setWindowTitle(name.isEmpty() ? tr("Make New Connection") : PlainTitle(name));
    auto* layout = new QVBoxLayout(this);
    m_form = new QFormLayout;
    layout->addLayout(m_form);

    m_name = new QLineEdit(name, this);
    m_name->setObjectName(QStringLiteral("EntryName"));
    m_form->addRow(tr("Entry &name:"), m_name);
    addField(tr("&Phone number:"), QStringLiteral("Phone"), tr("Shown only; nothing is dialled."));
    addField(tr("&Device:"), QStringLiteral("Device"), {});
    addField(tr("Device &type:"), QStringLiteral("DeviceType"), {});
    addField(tr("&Outcomes:"), QStringLiteral("Outcomes"),
             tr("One word per attempt: connect, busy, noanswer, nocarrier, voice, remote, "
                "hardware, auth or an error number. The last one repeats."));
    addField(tr("Link &speed:"), QStringLiteral("Speed"), {});
    addField(tr("&Framing:"), QStringLiteral("Framing"), {});
    addField(tr("&IP address:"), QStringLiteral("Ip"), tr("Empty: no TCP/IP."));
    addField(tr("Ser&ver IP address:"), QStringLiteral("ServerIp"), {});
    addField(tr("IP&X address:"), QStringLiteral("Ipx"), tr("Empty: no IPX."));
    addField(tr("Net&BEUI name:"), QStringLiteral("NetBEUI"), tr("Empty: no NetBEUI."));
    addField(tr("&LANA:"), QStringLiteral("Lana"), {});
    addField(tr("Step (&ms):"), QStringLiteral("StepMs"),
             tr("Time between two connection states while dialling."));
    addField(tr("Drop &after (seconds):"), QStringLiteral("DropAfter"), tr("0: never."));

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setToolTip(tr("The password the remote end expects; empty: any."));
    m_form->addRow(tr("Remote pass&word:"), m_password);
    m_removePassword = new QCheckBox(tr("&Remove the password"), this);
    m_removePassword->setObjectName(QStringLiteral("RemovePassword"));
    m_form->addRow(QString(), m_removePassword);
    // The stored password is never put into the field; the placeholder says that leaving it empty
    // keeps it. With no password there is nothing to remove, so the check box is hidden.
    if (entry.hasPassword()) {
        m_password->setPlaceholderText(tr("unchanged"));
    } else {
        m_removePassword->hide();
    }

    m_problem = PlainLabel(QString(), this);
    m_problem->setObjectName(QStringLiteral("Problem"));
    m_problem->setStyleSheet(QStringLiteral("color: #a00000"));
    m_problem->setWordWrap(true);
    m_problem->hide();
    layout->addWidget(m_problem);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &RasEntryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The property name does three jobs: it fetches the present value, names the widget, and tells
// accept where to store the text. The order of the calls is the order in which accept checks the
// fields, so it also decides which problem is reported first.
void RasEntryDialog::addField(const QString& label, const QString& property, const QString& tip) {
    auto* field = new QLineEdit(m_entry.value(property), this);
    field->setObjectName(property);
    field->setToolTip(tip);
    m_form->addRow(label, field);
    m_fields.emplace_back(property, field);
}

QString RasEntryDialog::entryName() const {
    return m_name->text();
}

// isVisible also needs the dialog itself to be on screen, so the text is empty before it is shown
// and after it closes.
QString RasEntryDialog::problem() const {
    return m_problem->isVisible() ? m_problem->text() : QString();
}

// Leaves the dialog open with the message shown and the text at fault selected, ready to be typed
// over.
bool RasEntryDialog::refuse(QWidget* field, const QString& message) {
    m_problem->setText(message);
    m_problem->show();
    field->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
    return false;
}

// Checks everything on a copy and replaces m_entry only when all of it passed, so a refused
// attempt leaves no half-changed entry behind. The dialog closes only through the base accept at
// the end.
void RasEntryDialog::accept() {
    const QString name = entryName();
    if (const QString problem = RasEntry::checkEntryName(name); !problem.isEmpty()) {
        refuse(m_name, problem);
        return;
    }
    // Names are matched ignoring case in the registry, so "office" is refused when another entry
    // is called "Office".
    if (m_existingNames.contains(name, Qt::CaseInsensitive)) {
        refuse(m_name, tr("An entry named \"%1\" already exists.").arg(name));
        return;
    }
    RasEntry edited = m_entry;
    for (const auto& [property, field] : m_fields) {
        // set answers with the problem as text, or with nothing when it took the value.
        if (const auto problem = edited.set(property, field->text())) {
            refuse(field, *problem);
            return;
        }
    }
    // An empty field with the box unticked leaves the password alone. Ticking the box with an
    // empty field passes empty text to set. Typed text is stored whether or not the box is ticked.
    const bool newPassword = !m_password->text().isEmpty();
    if (m_removePassword->isChecked() || newPassword) {
        if (const auto problem = edited.set(QStringLiteral("Password"), m_password->text())) {
            refuse(m_password, *problem);
            return;
        }
    }
    m_entry = edited;
    m_problem->hide();
    QDialog::accept();
}

// Holds the service by reference, so the service must outlive the window.
RasPhonebookWindow::RasPhonebookWindow(SimulatedRas& ras) : m_ras(ras) {
    setWindowTitle(tr("Dial-Up Networking"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_list = new QTreeWidget(this);
    m_list->setHeaderLabels({tr("Entry"), tr("Phone"), tr("State")});
    m_list->setRootIsDecorated(false);
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    left->addWidget(m_list);
    m_problem = PlainLabel(QString(), this);
    m_problem->setWordWrap(true);
    left->addWidget(m_problem);
    layout->addLayout(left, 1);

    auto* buttons = new QVBoxLayout;
    // Connects each button to a member function without arguments, so the checked flag of clicked
    // is dropped.
    const auto addButton = [&](const QString& text, void (RasPhonebookWindow::*action)()) {
        auto* button = new QPushButton(text, this);
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
    };
    addButton(tr("&New..."), &RasPhonebookWindow::createEntry);
    addButton(tr("&Edit..."), &RasPhonebookWindow::editEntry);
    addButton(tr("De&lete"), &RasPhonebookWindow::deleteEntry);
    addButton(tr("&Dial"), &RasPhonebookWindow::dialEntry);
    addButton(tr("&Hang up"), &RasPhonebookWindow::hangUpEntry);
    buttons->addStretch();
    auto* close = new QPushButton(tr("Close"), this);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // Activating a row does the same as the Edit button.
    connect(m_list, &QTreeWidget::itemActivated, this, &RasPhonebookWindow::editEntry);
    refresh();
}

// Rebuilds all rows. The selection is remembered by name and read before clear, which deletes the
// items; without that the selected row would be lost at every refresh.
void RasPhonebookWindow::refresh() {
    const std::optional<QString> selected = selectedEntry();
    const auto records = m_ras.connections().list();
    const qint64 now = WallClockNow();
    m_list->clear();
    for (const QString& name : m_ras.phonebook().entryNames()) {
        QString state;
        // The loop has no early exit on purpose of order: connections come in order of creation,
        // so with several for one entry the newest decides the state.
        for (const RasConnectionRecord& record : records) {
            if (record.entryName == name)
                state = StateText(record, now);
        }
        const auto entry = m_ras.phonebook().entry(name);
        auto* item = new QTreeWidgetItem(
            m_list, {name, entry ? entry->value(QStringLiteral("Phone")) : QString(), state});
        if (selected == name)
            m_list->setCurrentItem(item);
    }
    // Reached when nothing was selected or the selected entry was deleted or renamed; the first
    // row then keeps the buttons working on something.
    if (!m_list->currentItem() && m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
}

// Returns a copy of the name from the first column, which stays valid when a refresh deletes the
// item.
std::optional<QString> RasPhonebookWindow::selectedEntry() const {
    const QTreeWidgetItem* item = m_list->currentItem();
    if (!item)
        return std::nullopt;
    return item->text(0);
}

void RasPhonebookWindow::createEntry() {
    m_ras.RunEntryDialog(this, std::nullopt);
    refresh();
}

// Without a selection this is just a refresh. The refresh also follows a cancelled dialog and then
// shows what changed elsewhere while it was open.
void RasPhonebookWindow::editEntry() {
    if (const auto name = selectedEntry())
        m_ras.RunEntryDialog(this, *name);
    refresh();
}

void RasPhonebookWindow::deleteEntry() {
    if (const auto name = selectedEntry())
        m_ras.DeleteEntry(*name);
    refresh();
}

// The name is copied into the callback, so selecting another row meanwhile does not change which
// entry is dialled. The QPointer turns null if the window is destroyed first, and the callback
// then does nothing.
void RasPhonebookWindow::dialEntry() {
    const auto name = selectedEntry();
    if (!name)
        return;
    // The window stays usable while the keyring hands over the saved password.
    m_ras.PrepareEntryDialParams(name->toLocal8Bit().constData(),
                                 [window = QPointer<RasPhonebookWindow>(this), entry = *name] {
                                     if (window)
                                         window->dialWithSavedParams(entry);
                                 });
}

// The result of reading the parameters is not needed: params starts zeroed apart from size and
// name, and RasDialA looks the entry up again and reports it if it has gone.
void RasPhonebookWindow::dialWithSavedParams(const QString& name) {
    RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    CopyText(params.szEntryName, sizeof params.szEntryName, name);
    m_ras.RasGetEntryDialParamsA(&params, nullptr);
    params.szPhoneNumber[0] = '\0';
    HRASCONN conn = 0;
    // Shows only errors that kept the dial from starting, and a start clears the previous message.
    // A dial that fails on the way shows as "Failed" in the State column instead.
    showProblem(m_ras.RasDialA(&params, nullptr, &conn));
    // RasDialA compares the password before it returns and hands its thread nothing from params,
    // so the copy here can be wiped at once.
    std::memset(params.szPassword, 0, sizeof params.szPassword);
    refresh();
}

// Hangs up every connection of the selected entry, also those dialled by other processes. list
// returns a copy, so removing records inside the loop does not disturb it. Without a selection
// name is empty, equals no entry name, and nothing is hung up.
void RasPhonebookWindow::hangUpEntry() {
    const auto name = selectedEntry();
    for (const RasConnectionRecord& record : m_ras.connections().list()) {
        if (record.entryName == name)
            m_ras.RasHangUpA(record.handle);
    }
    refresh();
}

// RAS_SUCCESS clears the message. A code without a text of its own, or with one that does not fit
// the buffer, is shown by its number.
void RasPhonebookWindow::showProblem(DWORD code) {
    char text[512] = {};
    if (code != RAS_SUCCESS && m_ras.RasGetErrorStringA(code, text, sizeof text) == RAS_SUCCESS)
        m_problem->setText(QString::fromUtf8(text));
    else
        m_problem->setText(code ? tr("Error %1.").arg(code) : QString());
}

RasServiceWindows::RasServiceWindows(SimulatedRas& ras) : m_ras(ras) {}

RasServiceWindows::~RasServiceWindows() = default;

// Called about once a second and after hang-ups and drops, so it has to give the same result when
// nothing changed. A line still dialling, or failed, gets neither window; its handle is only noted
// as listed.
void RasServiceWindows::Sync(const std::vector<RasConnectionRecord>& connections, qint64 now) {
    std::set<HRASCONN> listed;
    for (const RasConnectionRecord& record : connections) {
        listed.insert(record.handle);
        const RASCONNSTATE state = record.stateAt(now);
        if (state == RASCS_Connected) {
            // operator[] adds an empty pointer for a handle seen for the first time, and that is
            // the sign to create the window and show it, once.
            auto& window = m_statusWindows[record.handle];
            if (!window) {
                window = std::make_unique<RasStatusWindow>(record);
                window->show();
            }
            window->showElapsed(now);
        } else if (state == RASCS_Disconnected) {
            m_statusWindows.erase(record.handle);
            // insert reports true only the first time. If handle 7 drops, this pass opens the
            // dialog; later passes find 7 in the set and open none, even after the dialog was
            // cancelled and erased.
            if (m_dropsSeen.insert(record.handle).second) {
                auto dialog = std::make_unique<RasReestablishDialog>(record.entryName);
                // Copied for the lambda, because record refers into the caller's list, which is
                // gone by the time the user cancels.
                const HRASCONN handle = record.handle;
                // Cancel gives up the service's own redial: the line is released.
                QObject::connect(dialog.get(), &QDialog::rejected, &m_ras,
                                 [this, handle] { m_ras.ReleaseLine(handle); });
                dialog->show();
                m_reestablishDialogs.emplace(record.handle, std::move(dialog));
            }
        }
    }
    // Takes away the windows of connections that were hung up, here or in another process; listed
    // holds the handles still in the registry.
    std::erase_if(m_statusWindows, [&](const auto& pair) { return !listed.count(pair.first); });
    std::erase_if(m_reestablishDialogs, [&](const auto& pair) {
        // A cancelled dialog has gone from the screen; it is not shown again for this drop.
        return !listed.count(pair.first) || !pair.second->isVisible();
    });
    // A drop is forgotten only when its connection has left the list. Forgetting it along with the
    // dialog would open a new dialog at the next pass.
    std::erase_if(m_dropsSeen, [&](HRASCONN handle) { return !listed.count(handle); });
    RefreshPhonebook();
}

// exec waits for the user but keeps handling events, so the timer goes on and Sync can run while
// the dialog is open. Name and entry are copied out before the dialog on the stack goes.
std::optional<std::pair<QString, RasEntry>>
RasServiceWindows::RunEntryDialog(QWidget* owner, const QString& name, const RasEntry& entry,
                                  const QStringList& others) {
    RasEntryDialog dialog(owner, name, entry, others);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return std::pair{dialog.entryName(), dialog.entry()};
}

// The window is created on first use and kept, as closing it only hides it. It is refreshed before
// it is shown because RefreshPhonebook passes over a hidden window. raise and activateWindow bring
// one that is already open to the front.
void RasServiceWindows::ShowPhonebook() {
    if (!m_phonebookWindow)
        m_phonebookWindow = std::make_unique<RasPhonebookWindow>(m_ras);
    m_phonebookWindow->refresh();
    m_phonebookWindow->show();
    m_phonebookWindow->raise();
    m_phonebookWindow->activateWindow();
}

// Sync comes here at every pass, so a window that is closed or was never opened costs no registry
// reads.
void RasServiceWindows::RefreshPhonebook() {
    if (m_phonebookWindow && m_phonebookWindow->isVisible())
        m_phonebookWindow->refresh();
}

} // namespace platform
