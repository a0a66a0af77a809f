/*
 * Carries provider records between the registry, the provider files and the selector that owns
 * them. Loading takes each name from a registry subkey, places it in sorted order, reads the file
 * of that name and hangs the record on the item as a raw pointer; saving walks the items and
 * writes key and file for each. Qt knows nothing of what the pointer owns, so ReleaseProviders has
 * to run before the items go. When the user quits over an unreadable file, closingOnError keeps a
 * later save from writing over it.
 */
#include "billing/ProviderStore.h"

#include "billing/Archive.h"
#include "billing/HistoryArchive.h"
#include "billing/ProviderFile.h"
#include "billing/ProviderObj.h"
#include "common/CommandLine.h"
#include "common/Format.h"
#include "common/IMainFrame.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "platform/registry/IRegistry.h"
#include "platform/services/PlatformServices.h"
#include "platform/system/ISystem.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace {

QString ProvidersKey() {
    return LoadStr(IDS_PRODUCT_KEY) + QStringLiteral("\\Providers");
}

QWidget* Owner(const CProviderLoadContext& context) {
    return context.frame != nullptr ? context.frame->Window() : context.selector->window();
}

int ShowMessage(QWidget* owner, const QString& text, int buttons) {
    return platform::services().dialogs->messageBox(owner, text, LoadStr(IDS_APP_TITLE), buttons);
}

// The release leaves the item as the sole owner, and no destructor will free the record by itself.
// ProviderAt casts the void pointer back to CProviderObj*, so exactly that type must go in; a
// pointer to a base class could come back wrong.
void AttachRecord(QComboBox* selector, int index, std::unique_ptr<CProviderObj> record) {
    selector->setItemData(index, QVariant::fromValue(static_cast<void*>(record.release())));
}

// The record for one provider name; null when the user chose to quit over its file.
std::unique_ptr<CProviderObj> LoadProviderRecord(const CProviderLoadContext& context,
                                                 const QString& name) {
    // A name that cannot be stored has no file to read, so it gets a complete new record rather
    // than an error.
    const std::optional<QString> path = ProviderFilePath(context.startDirectory, name);
    if (!path)
        return std::make_unique<CProviderObj>();
    QFile file(*path);
    QString why;
    if (!OpenProviderFile(file, &why)) {
        // A missing file is a new provider; anything else there is worth a word.
        const bool present = QFileInfo::exists(*path) || QFileInfo(*path).isSymLink();
        // The test for a link is needed because exists() follows links and answers false for one
        // whose target is gone; without it a dangling link would pass for a new provider and leave
        // no trace.
        if (present && context.frame != nullptr)
            context.frame->LogTrace(QStringLiteral("%1 was not read (%2): the provider starts anew")
                                        .arg(ProviderFileName(name), why));
        return std::make_unique<CProviderObj>();
    }
    CProviderReadResult read = ReadProvider(file);
    if (read.provider)
        return std::move(read.provider);
    // Cause 0 without a provider means the file holds no object, which counts as a new provider.
    // Once the user has chosen to quit, further bad files raise no more questions.
    if (read.cause == 0 || *context.closingOnError)
        return std::make_unique<CProviderObj>();
    const QString question =
        LoadStr(IDS_PROVIDER_UNREADABLE).arg(ProviderFileName(name), QString::number(read.cause));
    // Yes throws the file's records away at shutdown: never the answer of a stray Enter.
    if (ShowMessage(Owner(context), question, platform::MB_YESNO | platform::MB_DEFBUTTON2) ==
        platform::IDYES)
        return std::make_unique<CProviderObj>();
    // The one null result: LoadProviders takes it as the order to stop start-up.
    return nullptr;
}

void QuitOverUnreadableFile(const CProviderLoadContext& context) {
    *context.closingOnError = true;
    // Queued, so that the window closes from the event loop after LoadProviders has returned, not
    // while the selector is still being filled.
    if (QWidget* window = Owner(context))
        QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
}

// The "/PROVIDER:" value, when the command line names one.
std::optional<QString> ApplyCommandLine(const CProviderLoadContext& context) {
    // Nothing here makes ChooseActiveProvider fall back on the stored setting.
    if (context.commandLineTail.isEmpty())
        return std::nullopt;
    const CCommandLineSwitches switches =
        ParseCommandLine(context.commandLineTail, [&context](const QString& line) {
            if (context.frame != nullptr)
                context.frame->LogTrace(line);
        });
    // Without the switch the caller's value stays as it was.
    if (switches.disconnectMinutes && context.launchDisconnectMinutes != nullptr)
        *context.launchDisconnectMinutes = *switches.disconnectMinutes;
    return switches.provider;
}

// Returns the first match, or -1. ProviderAt turns that -1 into null, so FindProvider needs no
// check of its own.
int FindProviderIndex(QComboBox* selector, const QString& name) {
    if (name.isEmpty())
        return -1;
    for (int index = 0; index < selector->count(); ++index)
        if (selector->itemText(index).compare(name, Qt::CaseInsensitive) == 0)
            return index;
    return -1;
}

void ChooseActiveProvider(const CProviderLoadContext& context,
                          const std::optional<QString>& commandLineProvider) {
    // A name from the command line wins over the stored one. The argument of value_or is evaluated
    // in either case, so the setting is read even when its value is not used.
    const QString name = commandLineProvider.value_or(GetSettingString(
        IDS_SECTION_GENERAL, IDS_ACTIVE_PROVIDER, LoadStr(IDS_ACTIVE_PROVIDER_DEFAULT)));
    const int index = FindProviderIndex(context.selector, name);
    if (index >= 0) {
        context.selector->setCurrentIndex(index);
        return;
    }
    ShowMessage(Owner(context), QStringLiteral("Error: provider not found \"%1\"").arg(name),
                platform::MB_OK);
    // An unknown name, mistyped or since removed, still leaves a provider selected: the first in
    // name order.
    context.selector->setCurrentIndex(0);
}

void ReportProblem(IMainFrame* frame, const QString& text) {
    if (frame != nullptr)
        frame->LogTrace(QStringLiteral("*** PROBLEM: ") + text);
}

// A history that outgrew the file gives its oldest records to an archive beside it; false
// when the provider still does not fit and its file is left as it was. refusals gets each
// archive that could not take them, and why.
bool FitProviderFile(CProviderObj& record, const QString& name, const QString& startDirectory,
                     IMainFrame* frame, QStringList* refusals) {
    // This changes the record in memory: the moved history is gone from it before the file is
    // written. It must come before the count below, which decides whether what remains fits.
    const CHistoryArchiveResult archived =
        ArchiveOldHistory(record, HistoryArchivePlaces(startDirectory, name));
    *refusals = archived.refusals;
    // Refusals are traced even when the provider fits in the end, so a failing archive place does
    // not go unnoticed.
    for (const QString& refusal : archived.refusals)
        ReportProblem(frame, QStringLiteral("Unable to move old billing history to %1")
                                 .arg(QDir::toNativeSeparators(refusal)));
    if (archived.moved > 0 && frame != nullptr)
        frame->LogTrace(QStringLiteral("The billing history of %1 outgrew its file: the %2 "
                                       "oldest records were moved to %3")
                            .arg(name, QString::number(archived.moved),
                                 QDir::toNativeSeparators(
                                     QDir(startDirectory).relativeFilePath(archived.place))));
    // The limit itself still fits; one item more is refused.
    const int items = ProviderItemCount(record);
    if (items <= CArchive::MaxNumberedItems)
        return true;
    ReportProblem(frame, QStringLiteral("Unable to write to provider file %1: %2 records are "
                                        "more than one file can hold (%3)")
                             .arg(ProviderFileName(name), QString::number(items),
                                  QString::number(CArchive::MaxNumberedItems)));
    return false;
}

} // namespace

bool LoadProviders(const CProviderLoadContext& context) {
    QComboBox* selector = context.selector;
    platform::IRegistry& registry = *platform::services().registry;
    const QString key = ProvidersKey();
    int counted = 0;
    if (registry.keyExists(key)) {
        // The counter is both the index of the next subkey and the number found. It stays 0 when
        // the key is missing or empty, and then the primary provider is added below.
        while (const std::optional<QString> name = registry.subkey(key, counted)) {
            ++counted;
            // The index holds only until the next insertion, which may shift it, so the record is
            // attached within the same pass. If loading fails, the item stays without a record,
            // and ProviderAt gives null for it.
            const int index = InsertSortedName(selector, *name);
            std::unique_ptr<CProviderObj> record = LoadProviderRecord(context, *name);
            if (!record) {
                // The selector picked its first item by itself; no provider was chosen, so
                // shutdown leaves "Active provider" as stored.
                selector->setCurrentIndex(-1);
                QuitOverUnreadableFile(context);
                return false;
            }
            AttachRecord(selector, index, std::move(record));
        }
        // Chosen after the last insertion, when every name is present and the indexes no longer
        // move.
        ChooseActiveProvider(context, ApplyCommandLine(context));
    }
    if (counted == 0) {
        AddProvider(selector, LoadStr(IDS_PRIMARY_PROVIDER), std::make_unique<CProviderObj>());
        selector->setCurrentIndex(0);
    }
    return true;
}

bool SaveProviders(QComboBox* selector, const QString& startDirectory, bool closingOnError,
                   IMainFrame* frame, QStringList* failures) {
    // Writing nothing is what was asked for here, so it counts as success.
    if (closingOnError)
        return true;
    // The cast gives null when the window is not a main frame; the trace lines are then dropped
    // and only failures carries the reasons.
    if (frame == nullptr)
        frame = dynamic_cast<IMainFrame*>(selector->window());
    platform::IRegistry& registry = *platform::services().registry;
    bool allSaved = true;
    const auto fail = [&](const QString& file, const QString& why) {
        allSaved = false;
        if (failures)
            failures->append(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), why));
    };
    // One provider that fails does not stop the rest: each failure is noted and the loop goes on.
    for (int index = 0; index < selector->count(); ++index) {
        CProviderObj* record = ProviderAt(selector, index);
        if (record == nullptr)
            continue;
        const QString name = selector->itemText(index);
        const std::optional<QString> path = ProviderFilePath(startDirectory, name);
        // The file is still worth writing when its registry entry cannot be made.
        if (path && !registry.createKey(ProvidersKey() + QLatin1Char('\\') + name))
            fail(registry.location(), registry.lastWriteError());
        QStringList refusals;
        // A provider that is still too large is skipped before WriteProviderFile, so its old file
        // stays whole.
        if (path && !FitProviderFile(*record, name, startDirectory, frame, &refusals)) {
            // The archives' own reasons say what to mend.
            for (const QString& refusal : refusals)
                if (failures)
                    failures->append(QDir::toNativeSeparators(refusal));
            if (refusals.isEmpty())
                fail(*path, QStringLiteral("its billing history is more than one file can hold"));
            // Needed when there were refusals: those lines went straight to failures without
            // passing through fail(), which otherwise clears the flag.
            allSaved = false;
            continue;
        }
        // Preset for a name without a path, where WriteProviderFile is not called and OpenError
        // serves as the cause.
        QString why = QStringLiteral("the name cannot be a file name");
        const int cause =
            path ? WriteProviderFile(*record, *path, &why) : int(QFileDevice::OpenError);
        if (cause != 0) {
            ReportProblem(frame, QStringLiteral("Unable to write to provider file %1, error #%2")
                                     .arg(ProviderFileName(name), QString::number(cause)));
            fail(path.value_or(ProviderFileName(name)), why);
        }
    }
    return allSaved;
}

CProviderObj* ProviderAt(QComboBox* selector, int index) {
    if (index < 0 || index >= selector->count())
        return nullptr;
    // An item that has no record yet holds an empty variant, which converts to a null pointer. The
    // caller borrows the record and must not delete it.
    return static_cast<CProviderObj*>(selector->itemData(index).value<void*>());
}

CProviderObj* FindProvider(QComboBox* selector, const QString& name) {
    return ProviderAt(selector, FindProviderIndex(selector, name));
}

int InsertSortedName(QComboBox* selector, const QString& name) {
    int index = 0;
    // Relies on the items being in order already. The new name goes behind names that sort equal:
    // with A and C present, B gets index 1, and a second A would get index 1 too.
    while (index < selector->count() && !NameSortsBefore(name, selector->itemText(index)))
        ++index;
    selector->insertItem(index, name);
    return index;
}

int AddProvider(QComboBox* selector, const QString& name, std::unique_ptr<CProviderObj> record) {
    // Items from this index on move down by one, so indexes kept from before may be stale.
    const int index = InsertSortedName(selector, name);
    AttachRecord(selector, index, std::move(record));
    return index;
}

// Pointers obtained from ProviderAt or FindProvider are dead after this. Items without a record
// are harmless, since deleting null does nothing.
void ReleaseProviders(QComboBox* selector) {
    for (int index = 0; index < selector->count(); ++index)
        std::unique_ptr<CProviderObj>(ProviderAt(selector, index)).reset();
    selector->clear();
}
