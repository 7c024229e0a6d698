#pragma once

#include <string>
#include <vector>

class QComboBox;

// Replaces the items of box, keeping the text an editable box shows, without any change handler
// running.
void SetComboItems(QComboBox* box, const std::vector<std::string>& items);

// Makes the editable box offer its items that begin with the typed text in a popup, matched in
// case, and never write one into the box unless the user picks it there; Enter with no item
// picked acts on the text as typed. The box must be editable; its completer is replaced.
void OfferItemsAsPopup(QComboBox* box);
