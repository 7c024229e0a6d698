// Mnemonics (Alt+letter) on the window's buttons, whatever language their captions are in.
#pragma once

#include <QString>
#include <vector>

class QAbstractButton;

// Marks a letter of each caption among `buttons` that has no mnemonic yet: its first letter or
// digit that no other button of the group has taken, in letter case folded. A caption that holds
// '&' keeps it as written. The buttons of one group are those a key press can reach at once.
void GiveMnemonics(const std::vector<QAbstractButton*>& buttons);

// A caption as a menu or tooltip shows it: without its mnemonic mark ("&&" stays one '&').
QString WithoutMnemonic(QString text);
