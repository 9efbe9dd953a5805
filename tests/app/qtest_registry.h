// Several Qt Test classes in one program: each file registers its class, the main runs
// them all (or those named with -class NAME) and fails when one fails.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace tovix::app::testing {

struct QTestEntry {
  const char* name;
  std::function<std::unique_ptr<QObject>()> make;
};

inline std::vector<QTestEntry>& QTestRegistry() {
  static std::vector<QTestEntry> entries;
  return entries;
}

struct QTestRegistration {
  QTestRegistration(const char* name, std::function<std::unique_ptr<QObject>()> make) {
    QTestRegistry().push_back({name, std::move(make)});
  }
};

}  // namespace tovix::app::testing

#define TOVIX_REGISTER_QTEST(Class)                                    \
  const ::tovix::app::testing::QTestRegistration Class##_registration( \
      #Class, [] { return std::unique_ptr<QObject>(new Class); });
