/*
 * Works on paths as plain text. normalize splits a path into steps and rebuilds it; join finishes
 * with it, and resolve is a join that begins with the working directory. dirname and basename do
 * not normalise: they trim trailing separators and cut at the last one left, so "." and ".." steps
 * stay. extname starts from what basename returns.
 */
#include "path/path_ops.hpp"

namespace webshell::plugins::path {
namespace {

constexpr char kSeparator = '/';

// The views point into the caller's text, which must outlive them. Empty steps are dropped:
// "/a//b/" gives "a" and "b".
std::vector<std::string_view> steps(std::string_view path) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start <= path.size()) {
        // When no separator is left, find returns npos and min caps it at the size; the last step
        // then ends with the text, and start moves past the size, which ends the loop.
        const auto end = std::min(path.find(kSeparator, start), path.size());
        if (end > start) result.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// One character is always left, so "///" becomes "/" and not an empty path.
std::string_view without_trailing_separators(std::string_view path) {
    while (path.size() > 1 && path.back() == kSeparator) path.remove_suffix(1);
    return path;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == kSeparator; }

std::string normalize(std::string_view path) {
    const bool absolute = is_absolute(path);
    std::vector<std::string_view> kept;
    for (const auto step : steps(path)) {
        if (step == ".") continue;
        // A ".." removes an ordinary step before it, is kept when a relative path has none to
        // remove, and is dropped at the root: "a/../../b" gives "../b", "/../b" gives "/b".
        if (step != "..") {
            kept.push_back(step);
        } else if (!kept.empty() && kept.back() != "..") {
            kept.pop_back();
        } else if (!absolute) {
            kept.push_back(step);
        }
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t index = 0; index < kept.size(); ++index) {
        if (index > 0) result += kSeparator;
        result.append(kept[index]);
    }
    // Empty only when a relative path has no steps left, as with "a/..".
    return result.empty() ? "." : result;
}

std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        // The first non-empty part is taken without a separator in front, which would make "a"
        // absolute. The parts "/a", "b", "/c", "d" give "/c/d".
        if (is_absolute(part) || joined.empty()) {
            joined = part;
        } else {
            joined.append(1, kSeparator).append(part);
        }
    }
    return normalize(joined);
}

std::string resolve(std::string_view working_directory, const std::vector<std::string>& parts) {
    // The result is absolute only if the working directory is, or one of the parts.
    std::vector<std::string> all{std::string(working_directory)};
    all.insert(all.end(), parts.begin(), parts.end());
    return join(all);
}

std::string dirname(std::string_view path) {
    const std::string_view trimmed = without_trailing_separators(path);
    const auto last = trimmed.find_last_of(kSeparator);
    if (last == std::string_view::npos) return ".";
    // Trimmed again for repeated separators: "a//b" leaves "a/" and then "a". An empty parent
    // means that the only separator was the root, as in "/a".
    const std::string_view parent = without_trailing_separators(trimmed.substr(0, last));
    return parent.empty() ? "/" : std::string(parent);
}

Result<std::string> basename(std::string_view path, std::optional<std::string_view> suffix) {
    const std::string_view trimmed = without_trailing_separators(path);
    // Without a separator, npos + 1 wraps to 0 and the whole text is the name.
    const std::string_view name = trimmed.substr(trimmed.find_last_of(kSeparator) + 1);
    if (name.empty()) return make_error("the path `" + std::string(path) + "` has no last step");
    if (suffix && !suffix->empty() && name.size() > suffix->size() && name.ends_with(*suffix)) {
        return std::string(name.substr(0, name.size() - suffix->size()));
    }
    return std::string(name);
}

Result<std::string> extname(std::string_view path) {
    auto name = basename(path);
    if (!name) return name.error();
    const auto dot = name->find_last_of('.');
    // Refuses names with no dot, with their last dot in front, or with a dot at the end, such as
    // "a." and "..".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name->size()) {
        return make_error("the path `" + std::string(path) + "` has no extension");
    }
    return name->substr(dot + 1);
}

}  // namespace webshell::plugins::path
