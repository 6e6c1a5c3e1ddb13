# Qt's and GoogleTest's headers are most of what each of our files compiles. Compiled once per
# target instead of once per file, they take about a third off a build, and CI builds the tree
# twice (g++, then clang with sanitizers), also on machines with two cores.
option(CORVANE_PRECOMPILED_HEADERS "Compile the Qt and GoogleTest headers once per target" ON)

set(CORVANE_PCH_CORE
  <QByteArray> <QDebug> <QHash> <QList> <QMap> <QObject> <QSet> <QString> <QStringList>
  <QTimer> <QVariant> <QVariantMap>
  <algorithm> <functional> <memory> <optional> <string> <vector>)
set(CORVANE_PCH_WIDGETS <QAction> <QApplication> <QMenu> <QPainter> <QWidget>)

# corvane_precompile(TARGET [WIDGETS] [GTEST])
function(corvane_precompile target)
  if(NOT CORVANE_PRECOMPILED_HEADERS)
    return()
  endif()
  cmake_parse_arguments(PCH "WIDGETS;GTEST" "" "" ${ARGN})
  set(headers ${CORVANE_PCH_CORE})
  if(PCH_WIDGETS)
    list(APPEND headers ${CORVANE_PCH_WIDGETS})
  endif()
  if(PCH_GTEST)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
