// Which X key each board key sends: the default map and the --keys MAP text that changes it.
//
// The default suits terminals and most programs: the joystick's arrows are the arrow keys,
// Center is Return, K1 Escape, K2 Tab, K3 space, K4 BackSpace, L and R Page Up and Page Down.
// MAP is a list of KEY=KEYSYM separated by commas (K1=Escape,L=Home), KEY a board key's name
// (K1 K2 K3 K4 L R UP DOWN LEFT RIGHT Center) and KEYSYM an X keysym's name (as xev shows it);
// the keys it does not name keep their default.
//
// Thread-safety: plain values and functions of them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/x/sink.h"
#include "lcdhat/error.h"

namespace lcdx {

struct Key_map {
    std::array<unsigned long, board_key_count> keysyms{};  // an X KeySym for each board key
};

Key_map default_key_map();

// The default map changed by MAP; an Error naming the bad entry where MAP has one.
lcdhat::Result<Key_map> parse_key_map(std::string_view map);

// The keysym's name as X knows it ("Return"), or "?" for none.
std::string keysym_name(unsigned long keysym);

}  // namespace lcdx
