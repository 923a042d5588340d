#include "tests/app/roads/Steps.h"

#include <fstream>

namespace roads {

namespace {

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") + 1 - b);
}

}  // namespace

Step Step::parse(const std::string& line) {
    const std::string t = trimmed(line);
    const size_t space = t.find(' ');
    if (space == std::string::npos) return {t, ""};
    // "type" keeps its text as typed; the rest is trimmed.
    std::string rest = t.substr(space + 1);
    if (t.compare(0, space, "type") == 0) {
        const size_t at = line.find("type ");
        rest = line.substr(at + 5);
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.pop_back();
    }
    return {t.substr(0, space), rest};
}

std::vector<CorpusEntry> readCorpus(const std::string& path) {
    std::vector<CorpusEntry> entries;
    std::ifstream in(path);
    std::string line;
    bool inRoad = false;
    while (std::getline(in, line)) {
        const std::string t = trimmed(line);
        if (t.empty() || t[0] == '#') continue;
        if (inRoad) {
            if (t == "end")
                inRoad = false;
            else
                entries.back().road.push_back(Step::parse(line));
        } else if (t.rfind("seed ", 0) == 0) {
            CorpusEntry e;
            const std::string rest = trimmed(t.substr(5));
            const size_t space = rest.find(' ');
            e.seed = std::stoull(rest.substr(0, space));
            e.name = space == std::string::npos ? "seed " + rest : trimmed(rest.substr(space + 1));
            entries.push_back(e);
        } else if (t.rfind("road ", 0) == 0) {
            entries.push_back({trimmed(t.substr(5)), std::nullopt, {}});
            inRoad = true;
        }
    }
    return entries;
}

void appendToCorpus(const std::string& path, const CorpusEntry& entry) {
    std::ofstream out(path, std::ios::app);
    out << "\nroad " << entry.name << "\n";
    for (const Step& s : entry.road) out << "  " << s.text() << "\n";
    out << "end\n";
}

}  // namespace roads
