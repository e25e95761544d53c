// relpack's command line: one subcommand per job, each with its own --help. Every failure
// ends with one message on standard error and the exit code listed in docs/relpack.md.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "block.h"
#include "builder.h"
#include "data_files.h"
#include "dos_pack.h"
#include "default_picture.h"
#include "error.h"
#include "files.h"
#include "own_inputs.h"
#include "picture.h"
#include "preview.h"
#include "reader.h"
#include "report.h"
#include "target.h"
#include "web.h"

namespace fs = std::filesystem;
using namespace relpack;

namespace {

// The stubs are built beside relpack (build/relinst, build/relinst.exe) and installed in
// its data folder (share/relinst/).
fs::path StubBeside(const std::string& target) {
    // A target other than "dos" and "windows" falls through to the Linux stub. That can only be
    // "host": the target comes from --target, which admits three words, or from the literal
    // "windows" that --windows passes.
    std::string file = target == "dos" ? "relinst.exe" : target == "windows" ? "relinst-win.exe" : "relinst";
    // An empty path means the stub was not found. IoFailure throws, so the return below is reached
    // only with a path that FindDataFile gave.
    fs::path stub = FindDataFile({file});
    if (stub.empty())
        IoFailure("the " + target + " stub is missing (looked for " + LookedIn(file) + "); build it, name a stub " +
                  "with --stub, or choose the other --target");
    return stub;
}

// The picture is loaded and checked before the output is opened, so a picture that fails leaves an
// existing include file as it was. The heading line holds the file name without its folder, so it
// reads the same wherever the source tree lies.
void WritePictureInclude(const fs::path& ans, const fs::path& inc) {
    Screen screen = LoadPicture(ans);
    CheckPicture(screen, ans.string(), true);
    std::string text = "// Made by relpack picture-inc from " + ans.filename().string() + "; edit that file instead.\n" +
                       InitializerList(screen);
    // A bare file name such as "picture.inc" has an empty parent path, which names no folder to
    // make.
    if (inc.has_parent_path()) fs::create_directories(inc.parent_path());
    // Until Commit renames it, the text sits in a temporary file; a Write that throws destroys
    // `out`, which removes that file. The false leaves the result without executable bits.
    TempOutput out(inc);
    out.Write(text.data(), text.size());
    out.Commit(false);
}

// A command of the app, the build's own (stamp, picture-inc: no group, not listed) included.
bool IsCommand(const CLI::App& app, const std::string& word) {
    // Without an argument get_subcommands gives the commands met in the parse; with a filter it
    // gives the defined ones the filter accepts. Accepting all of them lets this work before
    // app.parse has run, as main needs.
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        if (command->get_name() == word) return true;
    return false;
}

// Names the listed commands, in the order help shows them.
int UnknownCommand(const CLI::App& app, const std::string& word) {
    std::string list;
    // An empty group is how main marks stamp and picture-inc as internal, so they are skipped here
    // though IsCommand accepts them.
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        if (!command->get_group().empty())
            list += std::string(list.empty() ? "" : ", ") + command->get_name();
    std::cerr << "relpack: unknown command \"" << word << "\"; the commands are " << list
              << " (relpack help COMMAND shows one)\n";
    return EXIT_USAGE;
}

// Every required option or argument of `command` that the command line left out, so that
// one run names them all rather than the first.
std::string MissingOptions(const CLI::App& command) {
    // Meant for use after a parse has failed, when count() tells what the command line did supply.
    // For `relpack build` with nothing behind it the result is "SOURCE, --output, --releaser"; an
    // empty string means that nothing required is missing.
    std::string missing;
    for (const CLI::Option* option : command.get_options()) {
        if (!option->get_required() || option->count() > 0) continue;
        // A positional argument is shown by its bare name, an option by its first long name. CLI11
        // keeps long names without dashes, so "-o,--output" gives "output" and the dashes are put
        // back here.
        std::string name = option->get_positional() ? option->get_name(true, false)
                           : option->get_lnames().empty() ? option->get_name()
                                                          : "--" + option->get_lnames()[0];
        missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    return missing;
}

// A picture that cannot be read gets a message of its own before the build reads anything.
void CheckPictureReadable(const fs::path& picture) {
    // The error_code form does not throw, so a failed lookup gets the message below. fs::status
    // follows links, so a link to a regular file passes.
    std::error_code ec;
    auto status = fs::status(picture, ec);
    std::string what = "picture " + picture.string();
    std::string form = "; --picture takes a 4000-byte .bin screen or an .ans file";
    // Refuse throws, so each check may rely on those above it having passed.
    if (ec || !fs::exists(status)) Refuse(what + " does not exist" + form);
    if (!fs::is_regular_file(status)) Refuse(what + " is not a file" + form);
    // Looking up a file's status needs no read permission on the file itself, so that permission
    // is tested separately.
    if (::access(picture.c_str(), R_OK) != 0) Refuse(what + " cannot be opened: " + std::strerror(errno) + form);
}

}  // namespace

// Runs in three steps: define the commands, parse the command line, then run the one command
// chosen. The options are bound by reference to the locals declared here, which hold their
// defaults until app.parse fills them, so these locals must outlive the parse and be read only
// after it.
int main(int argc, char** argv) {
    CLI::App app{"relpack " RELPACK_VERSION ": builds relinst release packages and checks them"};
    app.name("relpack");
    // Exactly one command must be given; the chain of tests on the commands further down relies on
    // this.
    app.require_subcommand(1);
    app.set_version_flag("--version", "relpack " RELPACK_VERSION, "Print relpack's version and exit");
    app.footer("Run `relpack help COMMAND` or `relpack COMMAND --help` for a command's options.");

    BuildOptions build;
    std::string target = "dos";
    // Kept apart from `build` because both are examined first: an empty stub selects the one
    // beside relpack, and an empty picture leaves build.picture untouched.
    std::string stub, picture;
    bool quiet = false;
    auto* cmdBuild = app.add_subcommand("build", "Build a package from a folder or a package list file");
    cmdBuild->add_option("SOURCE", build.source, "folder of release files, or a package list file")->required();
    cmdBuild->add_option("-o,--output", build.output, "the package file to write")->required();
    cmdBuild->add_option("--releaser", build.releaser, "releaser name, 1 to " + std::to_string(RELEASER_LENGTH) + " printable characters")->required();
    // capture_default_str shows the present value, "dos", in the help. It does not count as giving
    // the option, so count("--target") stays 0 when the user leaves it out, which the stub check
    // below depends on.
    cmdBuild->add_option("--target", target,
                         "stub built beside relpack: dos (relinst.exe, an MS-DOS program), host "
                         "(relinst, a Linux terminal program) or windows (relinst-win.exe, a "
                         "Windows console program)")
        ->check(CLI::IsMember({"host", "dos", "windows"}))
        ->capture_default_str();
    cmdBuild->add_option("--stub", stub, "stub file to use instead of the one built beside relpack");
    cmdBuild->add_option("--date", build.date,
                         "release date DD-MM-YY, a real calendar date; YY 80-99 is 1980-1999, "
                         "00-79 is 2000-2079 (default: today)");
    cmdBuild->add_option("--time", build.time, "release time HH:MM (default: now)");
    cmdBuild->add_option("--picture", picture,
                         "background picture: a 4000-byte .bin screen or an .ans file (default: the stub's own); "
                         "`relpack picture fit` makes one from any 80-column art");
    cmdBuild->add_flag("--store", build.store,
                       "store every body as it is (by default each file whose body deflation shrinks by a "
                       "sixteenth or more is deflated)");
    cmdBuild->add_flag("--follow-links", build.followLinks,
                       "pack what a symbolic link leading out of the source folder points to (a link inside it "
                       "is always followed; the summary line counts them)");
    cmdBuild->add_option("--threads", build.threads,
                         "threads that deflate the bodies (default: every core); the package is the same for any count");
    cmdBuild->add_flag("--stamp", build.stamp,
                       "date every file with the release date and time (--date, --time) instead of its own "
                       "modification time");
    bool alsoWindows = false;
    cmdBuild->add_flag("--windows", alsoWindows,
                       "with the DOS stub: one .EXE for DOS and Windows, the Windows stub (relinst-win.exe) "
                       "behind the DOS image, both reading the one payload");
    cmdBuild->add_flag("-q,--quiet", quiet, "print nothing on success");

    fs::path listPath, verifyPath, extractPath, extractDir, previewInput, previewOutput, stampPath, ansPath, incPath;
    auto* cmdList = app.add_subcommand("list", "Show a package's platform, index and release data");
    cmdList->add_option("PACKAGE", listPath, "package file")->required();
    auto* cmdVerify = app.add_subcommand("verify", "Check a package's data block, payload and body CRCs");
    cmdVerify->add_option("PACKAGE", verifyPath, "package file")->required();
    auto* cmdExtract = app.add_subcommand("extract", "Write the files the installer would write, below DIR");
    cmdExtract->add_option("PACKAGE", extractPath, "package file")->required();
    cmdExtract->add_option("DIR", extractDir, "folder to write into (made when missing)")->required();
    auto* cmdPreview = app.add_subcommand("preview", "Render a package's or a picture file's background picture to PNG");
    cmdPreview->add_option("INPUT", previewInput, "package, .ans or .bin picture")->required();
    cmdPreview->add_option("-o,--output", previewOutput, "PNG file to write")->required();
    fs::path fitArt, fitOutput;
    int fitRows = 0;
    auto* cmdPicture = app.add_subcommand("picture", "Make a background picture from ANSI art");
    // picture does nothing by itself, so it needs a command of its own. `relpack picture` alone
    // therefore fails with a RequiredError although no option is missing.
    cmdPicture->require_subcommand(1);
    auto* cmdFit = cmdPicture->add_subcommand(
        "fit", "Crop or pad 80-column .ans/.bin art to 80x25 and paint the installer's regions over it");
    cmdFit->add_option("ART", fitArt, ".ans or .bin art, with or without SAUCE, of any height")->required();
    cmdFit->add_option("-o,--output", fitOutput, "the picture to write, PICTURE.ans (or .bin)")->required();
    // The range starts at 1, so the initial 0 of fitRows reaches FitPicture only when --rows was
    // left out.
    cmdFit->add_option("--rows", fitRows, "the first of the 25 rows to keep (default: 1)")
        ->check(CLI::Range(1, MAX_ART_ROWS));
    WebOptions web;
    std::string emulatorDir;
    auto* cmdWeb = app.add_subcommand("web", "Write a folder for a static web server in which a DOS package runs in an emulator");
    cmdWeb->add_option("PACKAGE", web.package, "DOS package file")->required();
    cmdWeb->add_option("DIR", web.folder, "folder to write (made when missing)")->required();
    cmdWeb->add_option("--title", web.title, "the page's title (default: the package's file name)");
    cmdWeb->add_option("--core", web.core, "emulator core: dosbox or dosbox-x")->check(CLI::IsMember({"dosbox", "dosbox-x"}));
    cmdWeb->add_option("--emulator-dir", emulatorDir, "folder of the npm package emulators (default: web-deps/node_modules/emulators beside relpack, or share/relinst/emulators of an installed tree)");
    cmdWeb->add_flag("--force", web.force, "write even into a folder that holds files relpack web did not write");
    cmdWeb->add_flag("-q,--quiet", web.quiet, "print no summary line");

    std::vector<std::string> helpTopic;
    // With no word it shows the overview, with one a command, with two a command's own command.
    // The words are looked up after the parse, in the branch for cmdHelp.
    auto* cmdHelp = app.add_subcommand("help", "Show the commands, or one command's options");
    cmdHelp->add_option("COMMAND", helpTopic, "command to explain, and its own command (relpack help picture fit)")
        ->expected(0, 2);
    fs::path packedPath;
    auto* cmdStamp = app.add_subcommand("stamp", "(build-internal) set a stub's payload offset to its length and its block CRC");
    cmdStamp->add_option("STUB", stampPath, "stub file, changed in place")->required();
    cmdStamp->add_option("-o,--packed", packedPath,
                         "write the DOS stub packed here instead (the stub stays as it is)");
    // The empty group hides the command from the help and from UnknownCommand's list, but it can
    // still be called.
    cmdStamp->group("");
    auto* cmdInc = app.add_subcommand("picture-inc", "(build-internal) turn the default .ans picture into a C initializer list");
    cmdInc->add_option("PICTURE", ansPath, ".ans picture")->required();
    cmdInc->add_option("OUT", incPath, "include file to write")->required();
    cmdInc->group("");

    // Must come before app.parse so that a mistyped command gets the message with the list of
    // commands instead of the parser's own. A word that starts with a dash is an option, such as
    // --version, and is left to the parser.
    if (argc >= 2 && argv[1][0] != '-' && !IsCommand(app, argv[1])) return UnknownCommand(app, argv[1]);
    auto overview = [&] { return app.get_formatter()->make_help(&app, "relpack", CLI::AppFormatMode::Normal); };
    // With no arguments the overview goes to standard error and counts as wrong usage; `relpack
    // help` prints the same text to standard output and succeeds.
    if (argc == 1) {
        std::cerr << overview();
        return EXIT_USAGE;
    }
    try {
        // RequiredError derives from ParseError, so its handler has to stand first or the general
        // one would take it.
        app.parse(argc, argv);
    } catch (const CLI::RequiredError& e) {
        // Here get_subcommands has no filter, so it gives the commands the user typed, not all
        // those defined.
        for (const CLI::App* command : app.get_subcommands()) {
            std::string name = command->get_name();
            std::string missing = MissingOptions(*command);
            // picture's own command, fit, is one level further down.
            for (const CLI::App* sub : command->get_subcommands()) {
                // Stops at the first level that lacks something, so `name` and `missing` describe
                // the same command. `relpack picture fit art.ans` finds nothing missing for
                // picture, then "--output" for fit, and `name` becomes "picture fit".
                if (!missing.empty()) break;
                missing = MissingOptions(*sub);
                if (!missing.empty()) name += " " + sub->get_name();
            }
            if (missing.empty()) continue;
            // `name` differs from the command's own name only when the fault lies one level down.
            // So build gets the hint "relpack help build", and fit gets "relpack picture fit
            // --help".
            std::string help = name == command->get_name() ? "relpack help " + name : "relpack " + name + " --help";
            std::cerr << "relpack " << name << ": missing " << missing << " (" << help << " shows the options)\n";
            return EXIT_USAGE;
        }
        // Reached when no option is missing, as when a command itself was left out. app.exit
        // prints the parser's message; its own error codes are replaced by EXIT_USAGE to keep to
        // relpack's list.
        return app.exit(e) == 0 ? EXIT_OK : EXIT_USAGE;
    } catch (const CLI::ParseError& e) {
        // --help and --version also arrive here, as CLI11 raises them as exceptions of this
        // family. For them app.exit prints the text and returns 0, which becomes EXIT_OK.
        int code = app.exit(e);
        return code == 0 ? EXIT_OK : EXIT_USAGE;
    }

    try {
        // A command converts to true when the parse met it, so one branch of this chain runs.
        if (*cmdHelp) {
            if (helpTopic.empty()) {
                std::cout << overview();
            } else {
                // get_subcommand throws for an unknown name, so the word is checked first and gets
                // the same message as a mistyped command.
                if (!IsCommand(app, helpTopic[0])) return UnknownCommand(app, helpTopic[0]);
                CLI::App* command = app.get_subcommand(helpTopic[0]);
                if (helpTopic.size() == 2) {
                    if (!IsCommand(*command, helpTopic[1])) {
                        std::string list;
                        for (const CLI::App* sub : command->get_subcommands([](const CLI::App*) { return true; }))
                            list += std::string(list.empty() ? "" : ", ") + sub->get_name();
                        // A command without commands of its own leaves the list empty: `relpack
                        // help build x` ends after "x", while `relpack help picture x` goes on
                        // with "; its commands are fit".
                        std::cerr << "relpack: " << helpTopic[0] << " has no command \"" << helpTopic[1] << "\""
                                  << (list.empty() ? std::string("") : "; its commands are " + list) << "\n";
                        return EXIT_USAGE;
                    }
                    // The argument is what the usage line shows before the command's name, so for
                    // fit it reads "relpack picture fit".
                    std::cout << command->get_subcommand(helpTopic[1])->help("relpack " + helpTopic[0]);
                } else {
                    std::cout << command->help("relpack");
                }
            }
        } else if (*cmdBuild) {
            StubKind kind;
            if (stub.empty()) {
                build.stub = StubBeside(target);
                kind = KindOfFile(build.stub);
            } else {
                build.stub = stub;
                kind = KindOfFile(build.stub);
                // With --stub alone, `target` still holds its default "dos", which the user did
                // not choose. The stub is held to the target only when --target was typed.
                if (cmdBuild->count("--target")) CheckStubFitsTarget(build.stub, kind, target);
            }
            if (alsoWindows) {
                // This looks at the kind found in the stub file, not at --target, so a DOS stub
                // named with --stub also qualifies.
                if (kind != StubKind::DOS_MZ)
                    Refuse("--windows puts a Windows stub behind a DOS one; the stub is " + KindLabel(kind) +
                           ": build with --target dos");
                build.windowsStub = StubBeside("windows");
                // Changed before CheckOutputName below, so that the output's name is judged for
                // the combined package.
                kind = StubKind::DOS_AND_WINDOWS;
            }
            // The output is checked against each input before BuildPackage runs, so a clash ends
            // the command before the build starts.
            CheckOutputName(build.output, kind);
            RefuseOwnInput(build.output, "-o", build.stub, "the stub");
            if (!picture.empty()) RefuseOwnInput(build.output, "-o", picture, "the --picture file");
            // With the error_code form a source that is missing or cannot be examined counts as
            // not a folder and takes the list file branch, rather than throwing here.
            if (std::error_code ec; fs::is_directory(build.source, ec)) RefuseOutputInFolder(build.output, build.source);
            else RefuseOwnInput(build.output, "-o", build.source, "the list file");
            // Date and time are filled in separately: giving just --date still takes the present
            // time, and the reverse.
            if (build.date.empty()) build.date = TodayDate();
            if (build.time.empty()) build.time = NowTime();
            if (!picture.empty()) {
                CheckPictureReadable(picture);
                build.picture = picture;
            }
            BuildResult result = BuildPackage(build);
            if (!quiet) std::cout << BuildSummary(build.output.string(), result) << "\n";
        } else if (*cmdList) {
            ListPackage(listPath, std::cout);
        } else if (*cmdVerify) {
            std::cout << VerifyPackage(verifyPath) << "\n";
        } else if (*cmdExtract) {
            ExtractPackage(extractPath, extractDir, std::cerr);
        } else if (*cmdPreview) {
            // The warning is held back until the PNG is written, so a run that fails ends with its
            // one error message alone.
            std::string warning;
            RefuseOwnInput(previewOutput, "-o", previewInput, "the input");
            Screen screen = PreviewScreen(previewInput, warning);
            RenderPng(screen, previewOutput);
            if (!warning.empty()) std::cerr << "relpack: warning: " << warning << "\n";
        } else if (*cmdPicture) {
            RefuseOwnInput(fitOutput, "-o", fitArt, "the art");
            std::cout << FitPicture(fitArt, fitOutput, fitRows, DefaultPicture()) << "\n";
        } else if (*cmdStamp) {
            if (packedPath.empty()) StampStub(stampPath);
            else StampPackedStub(stampPath, packedPath);
        } else if (*cmdInc) {
            WritePictureInclude(ansPath, incPath);
        } else if (*cmdWeb) {
            web.emulatorDir = emulatorDir.empty() ? EmulatorBeside() : fs::path(emulatorDir);
            std::string summary = WriteWebFolder(web);
            if (!web.quiet) std::cout << summary << "\n";
        }
    } catch (const Failure& f) {
        // Failure is itself a std::runtime_error and must be caught first, or its exit code would
        // be lost. Other exceptions, such as those of the filesystem library, carry no relpack
        // code and end as EXIT_IO.
        std::cerr << "relpack: " << f.what() << "\n";
        return f.code;
    } catch (const std::exception& e) {
        std::cerr << "relpack: " << e.what() << "\n";
        return EXIT_IO;
    }
    return EXIT_OK;
}
