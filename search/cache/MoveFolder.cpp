/*
 * Moves a folder into another folder, or deletes it, using std::filesystem and reporting errno
 * values. MoveOrDeleteFolder normalizes the source, returns early when nothing needs to move, and
 * refuses a move into the source's own tree. MoveEntry then renames, falling back to
 * copy-then-remove across devices, and merges into an existing folder of the same name entry by
 * entry. One std::error_code carries the first failure through every step.
 */
#include "search/cache/MoveFolder.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

int ErrorNumber(const std::error_code& error) {
    // A zero value would read as success, so it becomes EIO.
    return error.value() != 0 ? error.value() : EIO;
}

bool IsCrossDevice(const std::error_code& error) {
    return error == std::errc::cross_device_link;
}

// True when inner is outer or lies somewhere below it.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    auto innerPart = inner.begin();
    for (const fs::path& outerPart : outer) {
        // Empty elements, such as the one a trailing slash yields, are skipped. Whole elements are
        // compared: "/x/ab" is not within "/x/a".
        if (outerPart.empty()) {
            continue;
        }
        if (innerPart == inner.end() || *innerPart != outerPart) {
            return false;
        }
        ++innerPart;
    }
    return true;
}

// Copies source (a whole tree) to the absent target, then removes source. A failed copy is
// removed again and source stays; leftovers of source that cannot be removed after a complete
// copy do not fail the move, since every byte is in its new place.
void CopyThenRemove(const fs::path& source, const fs::path& target, std::error_code& error) {
    // copy_symlinks copies links as links, not the files they point to.
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(target, ignored);
        return;
    }
    std::error_code ignored;
    fs::remove_all(source, ignored);
}

void MoveEntry(const fs::path& source, const fs::path& target, std::error_code& error) {
    // symlink_status makes a link be moved as the link itself.
    const fs::file_status sourceStatus = fs::symlink_status(source, error);
    if (error) {
        return;
    }
    const fs::file_status targetStatus = fs::symlink_status(target, error);
    // A target that does not exist is the expected case; any other failure to inspect it stops the
    // move.
    if (error && targetStatus.type() != fs::file_type::not_found) {
        return;
    }
    error.clear();

    if (!fs::exists(targetStatus)) {
        fs::rename(source, target, error);
        if (IsCrossDevice(error)) {
            error.clear();
            CopyThenRemove(source, target, error);
        }
        return;
    }

    const bool sourceIsFolder = fs::is_directory(sourceStatus);
    // A file never replaces a folder, nor a folder a file.
    if (sourceIsFolder != fs::is_directory(targetStatus)) {
        error = std::make_error_code(sourceIsFolder ? std::errc::not_a_directory
                                                    : std::errc::is_a_directory);
        return;
    }
    if (sourceIsFolder) {
        // The children are listed before any is moved, so moving them does not disturb the
        // iteration.
        std::vector<fs::path> children;
        for (fs::directory_iterator it(source, error), end; !error && it != end;
             it.increment(error)) {
            children.push_back(it->path());
        }
        for (const fs::path& child : children) {
            // The move stops at the first failed child; children already moved stay in the target.
            if (error) {
                return;
            }
            MoveEntry(child, target / child.filename(), error);
        }
        if (!error) {
            // The source folder is removed only after every child has moved, when it should be
            // empty.
            fs::remove(source, error);
        }
        return;
    }

    fs::rename(source, target, error);
    if (!IsCrossDevice(error)) {
        return;
    }
    error.clear();
    if (fs::is_symlink(sourceStatus)) {
        // copy_symlink does not overwrite, so the existing target is removed first.
        fs::remove(target, error);
        if (!error) {
            fs::copy_symlink(source, target, error);
        }
    } else {
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    }
    if (!error) {
        std::error_code ignored;
        fs::remove(source, ignored);
    }
}

}  // namespace

int MoveOrDeleteFolder(const std::string& from, const std::string& to) {
    if (from == to) {
        return 0;
    }
    if (from.empty()) {
        return ENOENT;
    }
    std::error_code error;
    if (to.empty()) {
        fs::remove_all(from, error);
        return error ? ErrorNumber(error) : 0;
    }

    // lexically_normal keeps a trailing slash as an empty file name; parent_path then gives "a/b"
    // for "a/b/".
    fs::path source = fs::path(from).lexically_normal();
    if (!source.has_filename()) {
        source = source.parent_path();
    }
    if (!fs::exists(fs::symlink_status(source, error))) {
        return ENOENT;
    }
    error.clear();
    const fs::path target = fs::path(to) / source.filename();
    // weakly_canonical resolves links in the existing parts of each path, so the same folder
    // reached two ways compares equal.
    const fs::path realSource = fs::weakly_canonical(source, error);
    const fs::path realTarget = error ? fs::path() : fs::weakly_canonical(target, error);
    if (error) {
        return ErrorNumber(error);
    }
    if (realSource == realTarget) {
        return 0;
    }
    if (IsWithin(realTarget, realSource)) {
        return EINVAL;
    }
    // The destination folder is created before the move, because a rename needs its parent to
    // exist.
    fs::create_directories(to, error);
    if (error) {
        return ErrorNumber(error);
    }
    MoveEntry(source, target, error);
    return error ? ErrorNumber(error) : 0;
}
