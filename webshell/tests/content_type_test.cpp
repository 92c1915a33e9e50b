/*
 * Checks how a content type is chosen from the first bytes of a file and its path. A known
 * signature wins over the extension, except for ".svg" paths; without a signature the extension
 * decides, and text/html is the last resort.
 */
#include "webshell/content_type.hpp"

#include <gtest/gtest.h>

namespace {

// Only a view: the text has to outlive the span. The length comes from the string_view, so NUL
// bytes inside the text are kept.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Case {
    std::string head;
    std::string path;
    std::string type;
};

TEST(ContentType, SignatureFirstThenExtension) {
    using namespace std::string_literals;
    // The s suffix keeps literals that contain NUL bytes whole; without it they would end at the
    // first one. They are also split before "ftyp" because a hex escape takes in every hex digit
    // that follows, and f is one. The HTML rows show that leading white space and case do not
    // matter, while "<htmlx>" is not a tag match.
    const std::vector<Case> cases{
        {"\xFF\xD8\xFF\xE0", "img/01.jpg", "image/jpeg"},
        {"\0\0\0\x18" "ftypmp42\0\0\0\0"s, "videos/01/0101.mp4", "video/mp4"},
        {"\0\0\0\x18" "ftypmp42\0\0\0\0"s, "/res/main/part1.dat", "video/mp4"},
        {"\0\0\0\x1c" "ftypisom"s, "clip", "video/mp4"},
        {"ID3\x03", "audio/01/01_sg.mp3", "audio/mpeg"},
        {"\xFF\xFB\x90\x64", "a.mp3", "audio/mpeg"},
        {"<!DOCTYPE html>\n<html>", "index.html", "text/html"},
        {"  \r\n<!doctype HTML>", "page.txt", "text/html"},
        {"<html lang=en>", "x.json", "text/html"},
        {"<htmlx>", "x.json", "application/json"},
        {"<!doctype html", "x.json", "application/json"},  // the tag must be followed by " " or ">"
        {"\x89PNG\r\n\x1A\n", "a.css", "image/png"},
        {"PK\x03\x04", "a.txt", "application/zip"},
        {"<?xml version=\"1.0\"?>", "feed", "text/xml"},
        {"#!/bin/sh\n", "run", "text/x-shellscript"},
        {"wOF2", "font.js", "font/woff2"},
        // ".svg" paths skip the content check
        {"<?xml version=\"1.0\"?><svg/>", "logo.svg", "image/svg+xml"},
        {"<!doctype html>", "missing.svg", "image/svg+xml"},
        // no signature: the extension table
        {"body{}", "assets/index-BGzaT4Bu.css", "text/css"},
        {"a{}", "x.less", "text/css"},
        {"a{}", "x.sass", "text/css"},
        {"a{}", "x.styl", "text/css"},
        {"a,b", "x.csv", "text/csv"},
        {"x", "x.html", "text/html"},
        {"x", "favicon.ico", "image/vnd.microsoft.icon"},
        {"import x", "assets/index-cG2l4EA6.js", "text/javascript"},
        {"import x", "a.mjs", "text/javascript"},
        {"{}", "json/files.json", "application/json"},
        {"{}", "a.jsonld", "application/ld+json"},
        {"x", "a.mp4", "video/mp4"},
        {"x", "a.bin", "application/octet-stream"},
        {"x", "a.rtf", "application/rtf"},
        {"x", "a.txt", "text/plain"},
        // anything else, or none, or a different case
        {"x", "img/01.jpg", "text/html"},
        {"x", "audio.mp3", "text/html"},
        {"x", "selectvideo", "text/html"},
        {"x", "", "text/html"},
        {"x", "A.JS", "text/html"},
        {"", "a.js", "text/javascript"},
    };
    for (const auto& [head, path, type] : cases) {
        // The path and the head are printed because all rows share this line.
        EXPECT_EQ(webshell::content_type_of(bytes(head), path), type) << path << " " << head;
    }
}

TEST(ContentType, ExtensionIsTheTextAfterTheLastDot) {
    EXPECT_EQ(webshell::content_type_from_extension("a.min.js"), "text/javascript");
    EXPECT_EQ(webshell::content_type_from_extension("js"), "text/javascript");  // the whole path
    // The text after the last dot is "json/file", which is no known extension, so the dot in a
    // folder name does not decide the type.
    EXPECT_EQ(webshell::content_type_from_extension("dir.json/file"), "text/html");
}

}  // namespace
