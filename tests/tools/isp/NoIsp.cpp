// A shared library without ia_ioctrl_v2: what `imgctl check-isp --lib` refuses.
extern "C" __attribute__((visibility("default"))) int not_an_isp_control_library() {
    return 0;
}
