// Preview checks what build checks, but shows the picture anyway and only warns: the
// point of a preview is to see what is wrong. libansilove renders from a file, so the
// screen goes through a temporary .bin file.
#include "preview.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <ansilove.h>

#include "error.h"
#include "files.h"
#include "reader.h"

namespace relpack {

// An empty `warning` means the picture passed. Problems in a package's or a readable picture's
// cells only fill it, and the screen is returned either way.
Screen PreviewScreen(const std::filesystem::path& input, std::string& warning) {
    warning.clear();
    if (!IsPictureFile(input)) {
        Screen screen = PackagePicture(input);
        auto problems = PictureProblems(screen, false);
        if (!problems.empty()) warning = ProblemReport(problems, input.string() + "'s picture", false);
        return screen;
    }
    Screen screen;
    try {
        screen = LoadPicture(input);
    } catch (const Failure& refused) {
        // Only a refusal leads on to the more lenient art reader; a failure with another code goes
        // to the caller unchanged.
        if (refused.code != EXIT_REFUSED) throw;
        try {
            screen = CropArt(LoadArt(input), 1);
        } catch (const Failure&) {
            // Names the first refusal explicitly, since a bare throw here would pass on the art
            // reader's failure instead.
            throw refused;
        }
        warning = std::string("build --picture would refuse it: ") + refused.what() +
                  "\nthe preview shows its first 25 rows";
        return screen;
    }
    auto problems = PictureProblems(screen, false);
    if (!problems.empty()) warning = "build --picture would refuse it: " + ProblemReport(problems, input.string(), false);
    return screen;
}

void RenderPng(const Screen& screen, const std::filesystem::path& png) {
    std::string input = (std::filesystem::temp_directory_path() / "relpack-preview.XXXXXX").string();
    // mkstemp replaces the X's in place, so from here on `input` names the file that was made.
    int fd = ::mkstemp(input.data());
    if (fd < 0) IoFailure("cannot make a temporary file for the preview");
    bool written = ::write(fd, screen.data(), screen.size()) == ssize_t(screen.size());
    ::close(fd);
    // Removes the temporary file on every way out below, which is why a failed write is reported
    // only after this.
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } removeInput{input};
    if (!written) IoFailure("cannot write a temporary file for the preview");

    TempOutput out(png);
    ansilove_ctx ctx{};
    ansilove_options options{};
    if (ansilove_init(&ctx, &options) != 0) IoFailure("libansilove cannot start");
    // 80 columns at 9 pixels each make an image 720 pixels wide.
    options.columns = SCREEN_COLUMNS;
    options.bits = 9;
    options.font = ANSILOVE_FONT_CP437;
    options.mode = 0;
    options.icecolors = false;
    std::string error;
    // The first step that fails skips the rest. Its message is copied before the context is
    // cleaned, and reported only afterwards, so the context is released on failure too.
    if (ansilove_loadfile(&ctx, input.c_str()) != 0 || ansilove_binary(&ctx, &options) != 0 ||
        ansilove_savefile(&ctx, out.TempPath().c_str()) != 0)
        error = ansilove_error(&ctx);
    ansilove_clean(&ctx);
    if (!error.empty()) IoFailure("cannot render " + png.string() + ": " + error);
    out.Commit(false);
}

}  // namespace relpack
