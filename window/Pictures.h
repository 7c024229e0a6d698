#pragma once

#include <QIcon>
#include <QPixmap>

// The window's pictures, drawn in code so that they scale with no image files to install.
enum class TPicture {
    SearchTab,    // magnifier over a page
    SettingsTab,  // gear
    MessagesTab,  // speech lines
    Search,       // the search button
    Stop,         // the stop button
    Help,         // question mark
    Exit,         // door arrow
    About,        // the "i" of the About button
    MarkAll,      // checked box
    ClearAll,     // empty box
    Invert,       // half-checked box
    Keep,         // funnel
    Folder,       // the cache folder button
    Clear,        // bin
    Save,         // floppy
    Discard,      // curved arrow back
    Web,          // globe of the web link
    Mail,         // envelope of the mail link
};

// picture drawn at size x size pixels.
QPixmap PicturePixmap(TPicture picture, int size);
QIcon PictureIcon(TPicture picture, int size = 16);

// The product picture: a page under a magnifier, width x height pixels.
QPixmap ProductPixmap(int width, int height);
