// A plug-in session with the host's built-in library registered, and short
// forms for the host's interfaces.
#pragma once

#include <gtest/gtest.h>

#include "media/zoxabi.h"
#include "media/zoxhost.h"
#include "media/zoxsession.h"

namespace zoxhosttest {

class HostTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(zoxlib_session_open(nullptr, nullptr, &kZoxClsidHostApp, &session_), 0);
    ASSERT_EQ(zoxlib_begin_registration(session_), 0);
    ASSERT_EQ(zoxlib_register_library(session_, zoxhost_get_class_object, zoxhost_get_interface,
                                      zoxhost_get_class_form, zoxhost_can_unload_now, zoxhost_get_class_info),
              0);
    ASSERT_EQ(zoxlib_end_registration(session_), 0);
  }
  void TearDown() override {
    if (session_) zoxlib_session_close(&session_);
  }
  ZoxCallback* callback() { return &session_->callback->base; }
  // An interface of the host object.
  template <typename Face>
  Face* host(const ZoxGuid& iid) {
    void* out = nullptr;
    EXPECT_EQ(callback()->ops->QueryInterface(callback(), &iid, &out), 0);
    return static_cast<Face*>(out);
  }
  // A new instance of a host class asked for the interface.
  template <typename Face>
  Face* make(const ZoxGuid& class_id, const ZoxGuid& iid) {
    void* out = nullptr;
    EXPECT_EQ(callback()->ops->CreateInstance(callback(), &class_id, &iid, &out), 0);
    return static_cast<Face*>(out);
  }
  template <typename Face, typename Other>
  Face* ask(Other* object, const ZoxGuid& iid) {
    void* out = nullptr;
    EXPECT_EQ(object->ops->QueryInterface(object, &iid, &out), 0);
    return static_cast<Face*>(out);
  }

  ZoxSession* session_ = nullptr;
};

}  // namespace zoxhosttest
