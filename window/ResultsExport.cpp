/*
 * Turns lists of pages with their hits into HTML, JSON or CSV text, and maps file suffixes to
 * these formats. All text passes through QString, so each format gets the same repaired UTF-8.
 */
#include "window/ResultsExport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cstddef>

#include "window/TextConversion.h"

namespace {

// Through QString, so that bytes that are no valid UTF-8 leave as U+FFFD.
QString Utf8(const std::string& text) {
    return ToQString(text);
}

std::string CsvField(const std::string& text) {
    // A field is quoted only if it holds a comma, quote or line break; a"b becomes "a""b", with
    // each inner quote doubled.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

std::string Escaped(const std::string& text) {
    return ToStdString(Utf8(text).toHtmlEscaped());
}

bool IsWebAddress(const std::string& address) {
    // Only http and https addresses become links; any other address is exported as plain text.
    const QUrl url(Utf8(address));
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

}  // namespace

std::string ShownHitText(const TPageHit& hit) {
    // A hit with text "cat", nothing before, and DotsAfter true shows as "cat ...".
    return (hit.DotsBefore() ? "... " : "") + hit.Before + hit.Text + hit.After +
           (hit.DotsAfter() ? " ..." : "");
}

std::optional<TExportFormat> ExportFormatOfName(const QString& path) {
    // The suffix is compared in lower case, so "out.HTM" is Html; an unknown or missing suffix
    // gives nullopt.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")) {
        return TExportFormat::Html;
    }
    if (suffix == QLatin1String("json")) {
        return TExportFormat::Json;
    }
    if (suffix == QLatin1String("csv")) {
        return TExportFormat::Csv;
    }
    return std::nullopt;
}

QString ExtensionOf(TExportFormat format) {
    switch (format) {
        case TExportFormat::Html:
            return QStringLiteral("html");
        case TExportFormat::Json:
            return QStringLiteral("json");
        case TExportFormat::Csv:
            // Csv falls through to the final return, which also covers any value outside the enum.
            break;
    }
    return QStringLiteral("csv");
}

std::string JsonExportOf(const std::vector<TExportedPage>& pages,
                         const std::vector<std::string>& queries) {
    QJsonArray list;
    for (const TExportedPage& page : pages) {
        QJsonArray hits;
        for (const TPageHit& hit : page.Hits) {
            // Each hit keeps its parts separate and also carries the joined form that the other
            // exports show.
            hits.append(
                QJsonObject{{QStringLiteral("query"), Utf8(QueryTextOf(queries, hit.Query))},
                            {QStringLiteral("text"), Utf8(hit.Text)},
                            {QStringLiteral("before"), Utf8(hit.Before)},
                            {QStringLiteral("after"), Utf8(hit.After)},
                            {QStringLiteral("context"), Utf8(ShownHitText(hit))}});
        }
        list.append(QJsonObject{{QStringLiteral("address"), Utf8(page.Address)},
                                {QStringLiteral("marked"), page.Marked},
                                {QStringLiteral("hits"), hits}});
    }
    // The top level is an array holding one object per page, in the order given.
    return QJsonDocument(list).toJson(QJsonDocument::Indented).toStdString();
}

std::string CsvExportOf(const std::vector<TExportedPage>& pages,
                        const std::vector<std::string>& queries) {
    // The header names the four columns; records end with CRLF.
    std::string csv = "address,marked,query,hit\r\n";
    const auto record = [&csv](const TExportedPage& page, const std::string& query,
                               const std::string& hit) {
        // Only the address, query and hit are quoted as needed; the marked column is always 1 or
        // 0.
        csv += CsvField(ToStdString(Utf8(page.Address))) + ',' + (page.Marked ? "1" : "0") + ',' +
               CsvField(ToStdString(Utf8(query))) + ',' + CsvField(ToStdString(Utf8(hit))) + "\r\n";
    };
    for (const TExportedPage& page : pages) {
        // A page without hits still gets one row, with empty query and hit fields.
        if (page.Hits.empty()) {
            record(page, {}, {});
        }
        for (const TPageHit& hit : page.Hits) {
            record(page, QueryTextOf(queries, hit.Query), ShownHitText(hit));
        }
    }
    return csv;
}

std::string HtmlExportOf(const std::vector<TExportedPage>& pages, const std::string& title,
                         const std::vector<std::string>& queries) {
    std::string html =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + Escaped(title) +
        "</title>\n<style>b{color:#660066}section{margin-bottom:1em}</style>\n</head>\n<body>\n";
    for (const TExportedPage& page : pages) {
        const std::string address = Escaped(page.Address);
        html += "<section>\n<p><input type=\"checkbox\" disabled";
        html += page.Marked ? " checked" : "";
        html += "> ";
        // Both the link target and its visible text use the escaped address.
        html += IsWebAddress(page.Address) ? "<a href=\"" + address + "\">" + address + "</a>"
                                           : address;
        html += "</p>\n";
        if (!page.Hits.empty()) {
            html += "<ol>\n";
            for (const TPageHit& hit : page.Hits) {
                html += "<li>";
                // The query label is added only when more than one query exists, since with one
                // query every hit would carry the same label.
                if (queries.size() > 1) {
                    html += "[" + Escaped(QueryTextOf(queries, hit.Query)) + "] ";
                }
                html += hit.DotsBefore() ? "... " : "";
                html +=
                    Escaped(hit.Before) + "<b>" + Escaped(hit.Text) + "</b>" + Escaped(hit.After);
                html += hit.DotsAfter() ? " ..." : "";
                html += "</li>\n";
            }
            html += "</ol>\n";
        }
        html += "</section>\n";
    }
    return html + "</body>\n</html>\n";
}
