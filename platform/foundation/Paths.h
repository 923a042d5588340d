#pragma once
// Where the app keeps its data and finds its bundle, and small file helpers.

#include <functional>
#include <optional>
#include <string>

namespace foundation {

// $QUENTA_HOME, else $XDG_DATA_HOME/quenta, else ~/.local/share/quenta.
// Made on first use. Read again on every call, so tests can switch it.
std::string homeDir();
std::string documentsDir();    // <home>/Documents
std::string cachesDir();       // <home>/Library/Caches
std::string preferencesDir();  // <home>/Library/Preferences

// The bundle: $QUENTA_BUNDLE, else resources/ next to the executable (or one
// or two folders up), else the source tree's resources/.
std::string bundleDir();
// Path of a bundle resource by name and type ("music0", "mp3"); the type may
// be empty or already part of the name. Looked for at the bundle's top, then
// in its folders (images/, sounds/, ...) in name order. nullopt when it does
// not exist.
std::optional<std::string> bundlePath(const std::string& name, const std::string& type = "");

// The data folder's guard, set by the program that holds the folder's lock
// (DataFolderLock): `stillHeld` says whether the folder at the home path is
// still the one it holds. Once it is not (the folder was removed, renamed or
// replaced while the program ran), the folder at that path is not the
// program's: createDirectories, writeFileAtomically and removeItem refuse
// every path in it from then on (homeDir() makes it no more), a warning says
// so, and `lost` runs once, on the thread that found it. Without a guard
// (tests, tools) every path may be written.
void guardDataFolder(std::function<bool()> stillHeld, std::function<void()> lost);
// Whether `path` may be made, written or removed (see guardDataFolder): it
// checks the folder first when the path is in it.
bool mayWriteAt(const std::string& path);
// Drops the guard (for tests).
void unguardDataFolder();

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
// Removes a file or a whole folder; true when nothing is left at the path.
bool removeItem(const std::string& path);
// Renames a damaged file to the first free name of "<path>.damaged",
// "<path>.damaged-2", ... so it is kept for whoever wants to look; the new
// name, or nullopt (errno set) when it could not be moved.
std::optional<std::string> moveDamagedFileAside(const std::string& path);
// Makes the folder and its parents; true when it exists afterwards.
bool createDirectories(const std::string& path);
std::string joinPath(const std::string& a, const std::string& b);

std::optional<std::string> readFile(const std::string& path);
// Whether a written file is synced to the disk before it takes the name:
// Unsynced is for files another process reads now and nothing needs after
// a crash (a reader sees the whole new file either way).
enum class Durability { Synced, Unsynced };
// Writes through a temporary file, fsync and rename: the file holds either
// the old or the new contents, never a part. `mode` is used for a new file.
bool writeFileAtomically(const std::string& path, const std::string& contents, unsigned mode = 0644,
                         Durability durability = Durability::Synced);

}  // namespace foundation
