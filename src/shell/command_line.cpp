// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <cstdio>

#include "shell/view_options.h"

#ifndef VELM_VERSION
#error "VELM_VERSION is passed in by the build (the project's version)"
#endif

namespace velm {

namespace {

// Reads the player's arguments into a PlayerCommandLine and prints what that result asks for.
// Parsing itself prints nothing and does not exit: ParsePlayerCommandLine records an action, and
// ReportCommandLine later turns it into output and an exit status. Parsing and the help text set
// up their parsers through the same PlayerOptions and Describe, so an option added to both appears
// in both.
const QString kUsageLine = QStringLiteral("Usage: winvelm [options] [FILE]");

// The parser is asked about an option through the same object that was added to it, so the names
// are spelled only here.
struct PlayerOptions {
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Show this help and exit.")};
  QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                             QStringLiteral("Show the version and exit.")};
  QCommandLineOption reduce{QStringLiteral("reduce"),
                            QStringLiteral("Show the picture at half size for this run.")};
  QCommandLineOption noMultitask{
      QStringLiteral("no-multitask"),
      QStringLiteral("Play full screen for this run (Options > Multitask off).")};
  QCommandLineOption scale{QStringLiteral("scale"),
                           QStringLiteral("Show the picture N times its size, 1 to 4, for this "
                                          "run (View > Scale)."),
                           QStringLiteral("N")};
  QCommandLineOption fullScreen{
      QStringLiteral("fullscreen"),
      QStringLiteral("Start in the full-screen view (View > Full screen; F11 leaves it).")};
};

void Describe(QCommandLineParser& parser, const PlayerOptions& options) {
  parser.setApplicationDescription(
      QStringLiteral("Plays a VELM scenario (.QRX): FILE is loaded and played at once."));
  // Letters after a single dash are separate short options: "-hv" means "-h -v", and "-reduce" is
  // not "--reduce".
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
  parser.addOptions({options.help, options.version, options.reduce, options.noMultitask,
                     options.scale, options.fullScreen});
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The scenario to play."),
                               QStringLiteral("[FILE]"));
}

// The parser's text without its first line, which names the program as it was started.
QString HelpBody(const QCommandLineParser& parser) {
  const QString text = parser.helpText();
  const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
  // Without a line break there is nothing but the usage line, so the body is empty.
  return firstBreak < 0 ? QString() : text.mid(firstBreak + 1);
}

bool Print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  const bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()),
                                   stream) == static_cast<std::size_t>(bytes.size());
  // The flush comes first in the condition so that it runs even after a short write; on a buffered
  // stream a full disk may show only here.
  return std::fflush(stream) == 0 && written;
}

}  // namespace

PlayerCommandLine ParsePlayerCommandLine(const QStringList& arguments) {
  PlayerOptions options;
  QCommandLineParser parser;
  Describe(parser, options);
  PlayerCommandLine line;
  // parse only reports a failure, such as an unknown option or a missing value, whereas process
  // would print and exit by itself.
  if (!parser.parse(arguments)) {
    line.action = PlayerCommandLine::Action::Error;
    line.error = parser.errorText();
    return line;
  }
  // Help wins when both are given. The scale is still checked below, so "--help --scale 9" ends as
  // an error.
  if (parser.isSet(options.help)) {
    line.action = PlayerCommandLine::Action::ShowHelp;
  } else if (parser.isSet(options.version)) {
    line.action = PlayerCommandLine::Action::ShowVersion;
  }
  line.reduce = parser.isSet(options.reduce);
  line.noMultitask = parser.isSet(options.noMultitask);
  line.fullScreen = parser.isSet(options.fullScreen);
  if (parser.isSet(options.scale)) {
    const QString text = parser.value(options.scale);
    bool number = false;
    const int scale = text.toInt(&number);
    // The range check also refuses "--scale 0", because 0 in the result means that no scale was
    // given.
    if (!number || scale < ViewOptions::kMinScale || scale > ViewOptions::kMaxScale) {
      line.action = PlayerCommandLine::Action::Error;
      // The user's text is put in last, so a "%1" inside it is not taken for a placeholder.
      line.error = QStringLiteral("--scale takes a whole number from %1 to %2, not '%3'.")
                       .arg(ViewOptions::kMinScale)
                       .arg(ViewOptions::kMaxScale)
                       .arg(text);
      return line;
    }
    line.scale = scale;
  }
  const QStringList files = parser.positionalArguments();
  if (!files.isEmpty()) line.file = files.constFirst();
  // Empty when there is one file or none.
  line.leftOut = files.mid(1);
  return line;
}

QString PlayerHelpText() {
  PlayerOptions options;
  QCommandLineParser parser;
  Describe(parser, options);
  return kUsageLine + QLatin1Char('\n') + HelpBody(parser);
}

// The literals are joined at compile time, so VELM_VERSION has to be a quoted string.
QString PlayerVersionText() { return QStringLiteral("winvelm " VELM_VERSION "\n"); }

int ReportCommandLine(const PlayerCommandLine& line) {
  switch (line.action) {
    case PlayerCommandLine::Action::Play:
      if (!line.leftOut.isEmpty()) {
        // Both texts go in through one arg call, so a file name containing "%2" is printed as it
        // is.
        Print(stderr, QStringLiteral("winvelm: only one file is played: %1; left out: %2\n")
                          .arg(line.file, line.leftOut.join(QStringLiteral(", "))));
      }
      // Not an exit status: it tells the caller to go on and start the player.
      return -1;
    case PlayerCommandLine::Action::ShowHelp:
      // Help that could not be written counts as a failure, so a script sees status 1 instead of
      // 0.
      return Print(stdout, PlayerHelpText()) ? 0 : kExitStartFailed;
    case PlayerCommandLine::Action::ShowVersion:
      return Print(stdout, PlayerVersionText()) ? 0 : kExitStartFailed;
    case PlayerCommandLine::Action::Error:
      Print(stderr, QStringLiteral("winvelm: %1\n%2\nTry 'winvelm --help' for more.\n")
                        .arg(line.error, kUsageLine));
      return kExitUsage;
  }
  // Reached only with an action outside the enum, since each case above returns.
  return kExitUsage;
}

}  // namespace velm
