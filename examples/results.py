# SPDX-License-Identifier: Apache-2.0
"""Plain-data views of orvane_core results, now shipped as part of the
companion package orvane_tools: this file only re-exports them so that code
written as

    import results                      # examples/ on sys.path
    plain = results.result_to_dict(session_result)
    table = results.vitals_frame(session_result)

keeps working. New code imports them from orvane_tools directly:

    from orvane_tools import result_to_dict, vitals_frame
"""
from orvane_tools.results import (result_to_dict, series_frame, vital_to_dict, vitals_frame,
                                  vitals_rows, waveform_to_dict)

__all__ = ["result_to_dict", "series_frame", "vital_to_dict", "vitals_frame", "vitals_rows",
           "waveform_to_dict"]
