// The picture every stub is built with (demo/picture.ans), kept in relpack so that list
// and verify can tell a package's own picture from it.
#pragma once
#include "picture.h"

namespace relpack {

const Screen& DefaultPicture();

}  // namespace relpack
