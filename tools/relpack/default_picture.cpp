// The default picture, read from the .ans bytes copied into relpack when it is configured.
#include "default_picture.h"

namespace relpack {

const Screen& DefaultPicture() {
    static const Screen screen = [] {
        static const uint8_t ANS[] = {
#include "default_ans.inc"
        };
        return ReadAnsi(std::vector<uint8_t>(ANS, ANS + sizeof ANS), "the default picture");
    }();
    return screen;
}

}  // namespace relpack
