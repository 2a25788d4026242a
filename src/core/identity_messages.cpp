#include "core/identity_messages.h"

namespace ck {

std::string noBundleIdentityMessage(const BundleIdentity& bundle) {
  std::string m = "CloudKit 必须运行在已签名的 App bundle 里；";
  m += "当前 bundle id=";
  m += bundle.id.empty() ? "(无)" : bundle.id;
  m += " insideApp=";
  m += bundle.insideApp ? "true" : "false";
  m += "。";
  m += "macOS 用 bash scripts/build-cloudkit-helper.sh 产出 build/Dunmarle.app，";
  m += "或用 --no-cloudkit 跑纯协议模式。";
  return m;
}

std::string missingEntitlementMessage(const std::string& bundleID, const SigningState& signing) {
  std::string m = "bundle id=";
  m += bundleID;
  m += " 的签名";
  m +=
      signing.hasEntitlements ? "里没有 " : "完全不带 entitlements（多半是未签名或 ad-hoc 签名）——";
  m += "com.apple.developer.icloud-services。要在开发者后台给这个 App 开 iCloud 服务、";
  m += "重新生成描述文件（iOS 还要把 CloudKit 容器关联到这个 App ID），打包时一并签名。";
  return m;
}

}  // namespace ck
