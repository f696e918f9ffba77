#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "filesystem/filelib/KELFILEManager.hpp"
#include "platform/foundation/SandboxDirectories.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::filesystem {

// A fresh container with its sandbox directories, set as the application's container for the test.
class SandboxTest : public ::testing::Test {
 protected:
  using URL = platform::foundation::URL;

  void SetUp() override {
    container_ = std::filesystem::canonical(testing::makeTemporaryDirectory("tideway-fs")).string();
    ASSERT_TRUE(platform::foundation::prepareContainer(container_));
    platform::foundation::setContainerPath(container_);
  }
  void TearDown() override {
    platform::foundation::setContainerPath("");
    std::filesystem::remove_all(container_);
  }

  // Paths and URLs relative to the container ("Documents/a.txt").
  std::string pathOf(const std::string& relative) const { return container_ + "/" + relative; }
  URL urlOf(const std::string& relative) const { return URL::fileURLWithPath(pathOf(relative)); }
  std::string textOf(const std::string& relative) const { return "file://" + pathOf(relative); }
  void put(const std::string& relative, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(pathOf(relative)).parent_path());
    std::ofstream(pathOf(relative), std::ios::binary) << content;
  }
  std::string contentOf(const std::string& relative) const {
    std::ifstream in(pathOf(relative), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  bool exists(const std::string& relative) const {
    return std::filesystem::exists(std::filesystem::symlink_status(pathOf(relative)));
  }

  std::string container_;
  std::shared_ptr<filelib::KELFILEManager> service_ =
      std::make_shared<filelib::KELFILEManager>(platform::foundation::FileManager::defaultManager());
};

// Runs `body` and returns what it threw, as the given type; fails the test when it threw nothing else.
template <typename Thrown, typename Body>
std::optional<Thrown> thrownBy(Body&& body) {
  try {
    body();
  } catch (const Thrown& error) {
    return error;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "threw another error: " << other.what();
    return std::nullopt;
  }
  ADD_FAILURE() << "threw nothing";
  return std::nullopt;
}

}  // namespace tideway::filesystem
