// libansilove renders from a file, so the screen goes through a temporary .bin file.
#include "preview.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <ansilove.h>

#include "error.h"
#include "files.h"

namespace relpack {

void RenderPng(const Screen& screen, const std::filesystem::path& png) {
    std::string input = (std::filesystem::temp_directory_path() / "relpack-preview.XXXXXX").string();
    int fd = ::mkstemp(input.data());
    if (fd < 0) IoFailure("cannot make a temporary file for the preview");
    bool written = ::write(fd, screen.data(), screen.size()) == ssize_t(screen.size());
    ::close(fd);
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } removeInput{input};
    if (!written) IoFailure("cannot write a temporary file for the preview");

    TempOutput out(png);
    ansilove_ctx ctx{};
    ansilove_options options{};
    if (ansilove_init(&ctx, &options) != 0) IoFailure("libansilove cannot start");
    options.columns = 80;
    options.bits = 9;
    options.font = ANSILOVE_FONT_CP437;
    options.mode = 0;
    options.icecolors = false;
    std::string error;
    if (ansilove_loadfile(&ctx, input.c_str()) != 0 || ansilove_binary(&ctx, &options) != 0 ||
        ansilove_savefile(&ctx, out.TempPath().c_str()) != 0)
        error = ansilove_error(&ctx);
    ansilove_clean(&ctx);
    if (!error.empty()) IoFailure("cannot render " + png.string() + ": " + error);
    out.Commit(false);
}

}  // namespace relpack
