/*
 * GoogleTest finds these overloads by argument-dependent lookup, so they sit in the global
 * namespace beside the Qt types.
 */
#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <ostream>

// Readable GoogleTest messages for Qt values.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QColor& c, std::ostream* os) { *os << c.name().toStdString(); }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << 'x' << s.height(); }
