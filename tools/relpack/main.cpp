// relpack's command line: one subcommand per job, each with its own --help. Every failure
// ends with one message on standard error and the exit code listed in docs/relpack.md.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "block.h"
#include "error.h"
#include "files.h"
#include "package.h"
#include "picture.h"
#include "preview.h"
#include "web.h"

namespace fs = std::filesystem;
using namespace relpack;

namespace {

// The stubs are built beside relpack: build/relinst and build/relinst.exe.
fs::path StubBeside(const std::string& target) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) IoFailure("cannot find relpack's own folder to look for the stub; name one with --stub");
    return self.parent_path() / (target == "dos" ? "relinst.exe" : "relinst");
}

void WritePictureInclude(const fs::path& ans, const fs::path& inc) {
    Screen screen = LoadPicture(ans);
    CheckPicture(screen, ans.string(), true);
    std::string text = "// Made by relpack picture-inc from " + ans.filename().string() + "; edit that file instead.\n" +
                       InitializerList(screen);
    if (inc.has_parent_path()) fs::create_directories(inc.parent_path());
    TempOutput out(inc);
    out.Write(text.data(), text.size());
    out.Commit(false);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"relpack: builds relinst release packages and checks them"};
    app.require_subcommand(1);
    app.footer("Run `relpack COMMAND --help` for a command's options.");

    BuildOptions build;
    std::string target = "host";
    std::string stub, picture;
    auto* cmdBuild = app.add_subcommand("build", "Build a package from a folder or a package list file");
    cmdBuild->add_option("SOURCE", build.source, "folder of release files, or a package list file")->required();
    cmdBuild->add_option("-o,--output", build.output, "the package file to write")->required();
    cmdBuild->add_option("--releaser", build.releaser, "releaser name, 1 to 10 printable characters")->required();
    cmdBuild->add_option("--target", target, "stub built beside relpack: host (relinst) or dos (relinst.exe)")
        ->check(CLI::IsMember({"host", "dos"}));
    cmdBuild->add_option("--stub", stub, "stub file to use; wins over --target");
    cmdBuild->add_option("--date", build.date, "release date DD-MM-YY (default: today)");
    cmdBuild->add_option("--time", build.time, "release time HH:MM (default: now)");
    cmdBuild->add_option("--picture", picture, "background picture: a 4000-byte .bin screen or an .ans file");

    fs::path listPath, verifyPath, extractPath, extractDir, previewInput, previewOutput, stampPath, ansPath, incPath;
    auto* cmdList = app.add_subcommand("list", "Show a package's index and release data");
    cmdList->add_option("PACKAGE", listPath, "package file")->required();
    auto* cmdVerify = app.add_subcommand("verify", "Check a package's data block, payload and body CRCs");
    cmdVerify->add_option("PACKAGE", verifyPath, "package file")->required();
    auto* cmdExtract = app.add_subcommand("extract", "Write the files the installer would write, below DIR");
    cmdExtract->add_option("PACKAGE", extractPath, "package file")->required();
    cmdExtract->add_option("DIR", extractDir, "folder to write into (made when missing)")->required();
    auto* cmdPreview = app.add_subcommand("preview", "Render a package's or a picture file's background picture to PNG");
    cmdPreview->add_option("INPUT", previewInput, "package, .ans or .bin picture")->required();
    cmdPreview->add_option("-o,--output", previewOutput, "PNG file to write")->required();
    auto* cmdStamp = app.add_subcommand("stamp", "(build-internal) set a stub's payload offset to its length and its block CRC");
    cmdStamp->add_option("STUB", stampPath, "stub file, changed in place")->required();
    cmdStamp->group("");
    auto* cmdInc = app.add_subcommand("picture-inc", "(build-internal) turn the default .ans picture into a C initializer list");
    cmdInc->add_option("PICTURE", ansPath, ".ans picture")->required();
    cmdInc->add_option("OUT", incPath, "include file to write")->required();
    cmdInc->group("");

    WebOptions web;
    std::string emulatorDir;
    auto* cmdWeb = app.add_subcommand("web", "Write a folder for a static web server in which a DOS package runs in an emulator");
    cmdWeb->add_option("PACKAGE", web.package, "DOS package file")->required();
    cmdWeb->add_option("DIR", web.folder, "folder to write (made when missing)")->required();
    cmdWeb->add_option("--title", web.title, "the page's title (default: the package's file name)");
    cmdWeb->add_option("--core", web.core, "emulator core: dosbox or dosbox-x")->check(CLI::IsMember({"dosbox", "dosbox-x"}));
    cmdWeb->add_option("--emulator-dir", emulatorDir, "folder of the npm package emulators (default: build/web-deps)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? EXIT_OK : EXIT_USAGE;
    }

    try {
        if (*cmdBuild) {
            build.stub = stub.empty() ? StubBeside(target) : fs::path(stub);
            if (build.date.empty()) build.date = TodayDate();
            if (build.time.empty()) build.time = NowTime();
            if (!picture.empty()) build.picture = picture;
            BuildPackage(build);
        } else if (*cmdList) {
            ListPackage(listPath, std::cout);
        } else if (*cmdVerify) {
            std::cout << VerifyPackage(verifyPath) << "\n";
        } else if (*cmdExtract) {
            ExtractPackage(extractPath, extractDir, std::cerr);
        } else if (*cmdPreview) {
            Screen screen = IsPictureFile(previewInput) ? LoadPicture(previewInput) : PackagePicture(previewInput);
            RenderPng(screen, previewOutput);
        } else if (*cmdStamp) {
            StampStub(stampPath);
        } else if (*cmdInc) {
            WritePictureInclude(ansPath, incPath);
        } else if (*cmdWeb) {
            web.emulatorDir = emulatorDir.empty() ? EmulatorBeside() : fs::path(emulatorDir);
            WriteWebFolder(web);
        }
    } catch (const Failure& f) {
        std::cerr << "relpack: " << f.what() << "\n";
        return f.code;
    } catch (const std::exception& e) {
        std::cerr << "relpack: " << e.what() << "\n";
        return EXIT_IO;
    }
    return EXIT_OK;
}
