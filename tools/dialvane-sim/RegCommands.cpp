/*
 * Moves REGEDIT4 text between a file or stdout and the simulated registry. RunReg picks the
 * direction from its first argument and checks the argument count before either helper runs. An
 * import parses the file before it opens the registry, and an export resolves its key path first,
 * so bad input ends the command early. Each route returns a SimExit code.
 */
#include "SimCommands.h"

#include "platform/registry/Regedit4.h"

#include <QFile>

#include <cstdio>

namespace {

int usage(const QString& problem) {
    PrintError(problem +
               QStringLiteral("; usage: dialvane-sim reg import FILE | reg export [KEY]"));
    return ExitUsage;
}

int importFile(const QString& file) {
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        PrintError(QStringLiteral("reg import: cannot read %1: %2").arg(file, input.errorString()));
        return ExitFailed;
    }
    QString error;
    // Bad text is refused before the registry is touched.
    const auto changes = platform::ParseRegedit4(input.readAll(), &error);
    if (changes) {
        // OpenSimRegistry has already printed the reason when it returns null, so the caller just
        // fails without a second message.
        const auto registry = OpenSimRegistry();
        if (!registry)
            return ExitFailed;
        if (platform::ApplyRegedit4(*registry, *changes, &error))
            return ExitDone;
    }
    // Reached when either parsing or applying fails; error holds the text from whichever step it
    // was. The wording relies on ApplyRegedit4 leaving no partial changes behind when it fails.
    PrintError(QStringLiteral("reg import: %1: %2; nothing was imported").arg(file, error));
    return ExitFailed;
}

int exportKey(const QString& key) {
    // Both "Software\X" and "HKEY_CURRENT_USER\Software\X" name a key.
    const auto path = key.startsWith(QLatin1String("HKEY_"), Qt::CaseInsensitive)
                          ? platform::HiveRelativePath(key)
                          : std::optional<QString>(key);
    // Only a key that starts with HKEY_ can end up here without a path; any other text, including
    // the empty default, is taken as already relative to the hive.
    if (!path) {
        PrintError(QStringLiteral("reg export: %1: only HKEY_CURRENT_USER is supported").arg(key));
        return ExitFailed;
    }
    const auto registry = OpenSimRegistry();
    if (!registry)
        return ExitFailed;
    const std::optional<QByteArray> text = platform::ExportRegedit4(*registry, *path);
    if (!text) {
        PrintError(QStringLiteral("reg export: the key \"%1\" does not exist").arg(key));
        return ExitFailed;
    }
    // Short output can sit in the stdio buffer, so a write error such as a full disk may only
    // surface at the flush, which then turns it into exit code 1.
    std::fwrite(text->constData(), 1, size_t(text->size()), stdout);
    return std::fflush(stdout) == 0 ? ExitDone : ExitFailed;
}

} // namespace

int RunReg(const QStringList& args) {
    const QString sub = args.value(0);
    if (sub == QLatin1String("import")) {
        // The count includes the subcommand itself: "import a.reg" has size 2.
        if (args.size() != 2)
            return usage(QStringLiteral("reg import needs one FILE"));
        return importFile(args[1]);
    }
    if (sub == QLatin1String("export")) {
        if (args.size() > 2)
            return usage(QStringLiteral("reg export takes at most one KEY"));
        // value(1) yields an empty string when KEY is left out, where args[1] would be out of
        // range.
        return exportKey(args.value(1));
    }
    return usage(sub.isEmpty() ? QStringLiteral("reg needs import or export")
                               : QStringLiteral("unknown reg command \"%1\"").arg(sub));
}
