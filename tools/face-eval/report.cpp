// face-eval's two forms of output: one JSON object, or a table for reading.

#include "evaluation.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace face_eval {

namespace {

// A float as the shortest decimal that reads back as the same float, so 0.3f shows as 0.3.
std::string Number(float value)
{
    // JSON has no literal for NaN or infinity, so such values print as null and the output stays
    // parseable.
    if (!std::isfinite(value))
        return "null";
    char text[32];
    // to_chars writes no terminating zero, so the string runs from the buffer's start to the
    // returned end pointer; the shortest form of any float fits within 32 characters.
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string Milliseconds(double ms)
{
    char text[32];
    // Two decimals, so 12.3456 ms prints as 12.35.
    std::snprintf(text, sizeof text, "%.2f", ms);
    return text;
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string FaceJson(const Face& face)
{
    // Points are joined with ", " by testing whether anything has been written yet, so the first
    // point carries no comma.
    std::string points;
    for (const auto& p : face.points)
        points += (points.empty() ? "[" : ", [") + Number(p[0]) + ", " + Number(p[1]) + "]";
    return "{\"box\": [" + std::to_string(face.box[0]) + ", " + std::to_string(face.box[1]) + ", " +
           std::to_string(face.box[2]) + ", " + std::to_string(face.box[3]) + "], \"score\": " +
           (face.score ? Number(*face.score) : "null") + ", \"points\": [" +
           points + "], \"pose\": [" + Number(face.pose[0]) + ", " + Number(face.pose[1]) + ", " +
           Number(face.pose[2]) + "], \"quality\": " + Number(face.quality) +
           ", \"sharpness\": " + std::to_string(face.sharpness) + "}";
}

// Every value reaches snprintf as a double, so callers passing int fields must use %f conversions
// such as %.0f. Unused trailing arguments are zero and ignored, and text past 255 characters is
// cut off.
std::string Format(const char* format, double a = 0, double b = 0, double c = 0, double d = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

} // namespace

// Each element after the first is preceded by a comma. A closing bracket gets its own indented
// line only when its array has elements, so empty arrays print as [].
std::string ToJson(const Evaluation& evaluation)
{
    std::string out = "{\n  \"networks\": " + Quoted(evaluation.networks) + ",\n  \"images\": [";
    for (std::size_t i = 0; i < evaluation.images.size(); ++i) {
        const Image& image = evaluation.images[i];
        out += std::string(i ? "," : "") + "\n    {\"file\": " + Quoted(image.file) +
               ", \"width\": " + std::to_string(image.width) + ", \"height\": " + std::to_string(image.height) +
               ", \"faces\": [";
        for (std::size_t f = 0; f < image.faces.size(); ++f)
            out += std::string(f ? "," : "") + "\n      " + FaceJson(image.faces[f]);
        out += std::string(image.faces.empty() ? "" : "\n    ") + "], \"ms\": {\"detect\": " +
               Milliseconds(image.detectMs) + ", \"landmarks\": " + Milliseconds(image.landmarksMs) +
               ", \"extract\": " + Milliseconds(image.extractMs) + "}}";
    }
    out += std::string(evaluation.images.empty() ? "" : "\n  ") + "],\n  \"pairs\": [";
    for (std::size_t i = 0; i < evaluation.pairs.size(); ++i) {
        const Pair& pair = evaluation.pairs[i];
        out += std::string(i ? "," : "") + "\n    {\"a\": " + std::to_string(pair.a) + ", \"b\": " +
               std::to_string(pair.b) + ", \"compare\": " + Number(pair.compare) +
               ", \"station_score\": " + std::to_string(pair.stationScore) + "}";
    }
    return out + std::string(evaluation.pairs.empty() ? "" : "\n  ") + "]\n}\n";
}

std::string ToTable(const Evaluation& evaluation)
{
    std::string out = "networks: " + evaluation.networks + "\n";
    for (std::size_t i = 0; i < evaluation.images.size(); ++i) {
        const Image& image = evaluation.images[i];
        out += "\nimage " + std::to_string(i) + ": " + image.file + "\n";
        // Width and height reach Format as doubles, so %.0f prints 640 as 640.
        out += Format("  %.0f x %.0f pixels, %.0f face(s)", image.width, image.height, double(image.faces.size()));
        out += Format("; detect %.2f ms, landmarks %.2f ms, extract %.2f ms\n", image.detectMs, image.landmarksMs,
                      image.extractMs);
        if (image.faces.empty())
            continue;
        // The header's column widths match the field widths of the Format calls below.
        out += "  face  left   top right bottom  score     yaw   pitch    roll  quality  sharpness\n";
        for (std::size_t f = 0; f < image.faces.size(); ++f) {
            const Face& face = image.faces[f];
            out += Format("  %4.0f", double(f)) +
                   Format(" %5.0f %5.0f %5.0f %6.0f", face.box[0], face.box[1], face.box[2], face.box[3]) +
                   (face.score ? Format(" %6.3f", *face.score) : std::string("      -")) +
                   Format(" %7.2f %7.2f %7.2f", face.pose[0], face.pose[1], face.pose[2]) +
                   Format(" %8.3f %10.0f\n", face.quality, face.sharpness);
            out += "        points";
            // A new line starts before points 5, 10, 15 and 20, indented 14 spaces to sit under
            // the first point, so the 25 points take five lines of five.
            for (std::size_t k = 0; k < face.points.size(); ++k)
                out += Format(k % 5 == 0 && k > 0 ? "\n              (%.1f, %.1f)" : " (%.1f, %.1f)", face.points[k][0],
                              face.points[k][1]);
            out += "\n";
        }
    }
    out += "\npairs (the largest face of each image; images without a face have none):\n";
    // Pairs exist only when at least two images have a face; when there are none, the table says
    // so.
    if (evaluation.pairs.empty())
        return out + "  none\n";
    out += "     a     b   compare  station score\n";
    for (const Pair& pair : evaluation.pairs)
        out += Format("  %4.0f  %4.0f  %8.4f", pair.a, pair.b, pair.compare) + Format("  %13.0f\n", pair.stationScore);
    return out;
}

} // namespace face_eval
