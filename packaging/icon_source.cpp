#include "packaging/icon_source.h"

namespace orvane::packaging {

// Stand-in until the window's icon is in screen/: a drive with a lit lamp.
Picture program_icon_picture() {
  Picture p{icon_side, icon_side, {}};
  for (int y = 0; y < icon_side; ++y)
    for (int x = 0; x < icon_side; ++x) {
      std::uint32_t c = 0;
      if (x >= 3 && x < 29 && y >= 9 && y < 23) c = 0xFF707880;
      if (x >= 5 && x < 27 && y >= 11 && y < 21) c = 0xFF404850;
      if (x >= 22 && x < 25 && y >= 17 && y < 19) c = 0xFF30FF40;
      p.argb.push_back(c);
    }
  return p;
}

}  // namespace orvane::packaging
