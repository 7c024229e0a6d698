#pragma once

#include <string>
#include <vector>

class QComboBox;

// Replaces the items of box, keeping the text an editable box shows, without any change handler
// running.
void SetComboItems(QComboBox* box, const std::vector<std::string>& items);
