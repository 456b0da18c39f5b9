#!/usr/bin/env bash
# A sharded batch comparison on a Slurm cluster: job arrays spread the shards over the nodes.
# Every node must see the files at the paths the list names, and WORK (a shared folder).
#
# Submit with:
#   LIST=/shared/lists/archive.txt WORK=/shared/sonvera-run SHARDS=64 bash sonvera-sharded.sbatch submit
#
# Settings, read from the environment when submitting:
#   LIST         the list of files, one path a line (the list a single run reads)
#   WORK         a folder every node sees: the caches, the parts, the logs and the result
#   SHARDS       tasks in each of the two job arrays (default 16)
#   SIMILARITY   the least similarity, 30 to 100 (default: the user's settings, as the single
#                run's: 70 unless changed in the window or the settings file)
#   CPUS         processors each task asks for (default: 4, or fewer where the largest node
#                has fewer; more than the largest node has is refused, as it would never run)
#   MEM, TIME    --mem and --time for each task, where the cluster needs them (default: the
#                partition's defaults)
#   SONVERA_CLI  the sonvera-cli program (default: sonvera-cli on the PATH)
#   Slurm's own SBATCH_PARTITION, SBATCH_ACCOUNT, SBATCH_QOS ... apply to every job.
#
# It submits four jobs, each starting only when the one before has succeeded (afterok): the
# fingerprint array, the cache merge, the compare array and the result merge. $WORK/result.txt
# is then the file a single "sonvera -src_list $LIST -log result.txt" run writes.
# When a task fails, Slurm cancels the jobs after it (--kill-on-invalid-dep=yes): nothing is left
# pending. To follow a run and find what failed:
#   squeue --me --name=sonvera-fingerprint,sonvera-merge-caches,sonvera-compare,sonvera-merge-results
#   ls "$WORK/logs"    # <job name>-<job id>-<array task>.out, and <job name>-<job id>.out
#   sacct -j JOBID --format=JobID,JobName,State,ExitCode   # needs accounting (slurmdbd) on
# To stop a run: scancel JOBID ... (the four ids submit prints); to run again, submit anew (the
# files in WORK are written over).
#SBATCH --job-name=sonvera
set -euo pipefail
: "${LIST:?the list of files}" "${WORK:?a folder every node sees}" "${SHARDS:=16}"
CLI=${SONVERA_CLI:-sonvera-cli}

case ${1:-} in
  submit)
    # Asking for more processors than any node has leaves a job pending for ever.
    largest=$(sinfo --noheader --format=%c | tr -dc '0-9\n' | sort -n | tail -1)
    largest=${largest:-1}
    if [ -z "${CPUS:-}" ]; then
      CPUS=$((largest < 4 ? largest : 4))
    elif [ "$CPUS" -gt "$largest" ]; then
      echo "CPUS=$CPUS, but the largest node has $largest processors: the jobs would never run" >&2
      exit 2
    fi
    mkdir -p "$WORK/logs"
    export LIST WORK SHARDS SIMILARITY="${SIMILARITY:-}" SONVERA_CLI="$CLI"
    common=(--export=ALL --parsable --kill-on-invalid-dep=yes --cpus-per-task="$CPUS")
    [ -z "${MEM:-}" ] || common+=(--mem="$MEM")
    [ -z "${TIME:-}" ] || common+=(--time="$TIME")
    array=(--output="$WORK/logs/%x-%A-%a.out")
    single=(--output="$WORK/logs/%x-%j.out")
    fp=$(sbatch "${common[@]}" "${array[@]}" --array=1-"$SHARDS" --job-name=sonvera-fingerprint \
      "$0" fingerprint)
    mc=$(sbatch "${common[@]}" "${single[@]}" --dependency=afterok:"$fp" \
      --job-name=sonvera-merge-caches "$0" merge-caches)
    cmp=$(sbatch "${common[@]}" "${array[@]}" --dependency=afterok:"$mc" --array=1-"$SHARDS" \
      --job-name=sonvera-compare "$0" compare)
    mr=$(sbatch "${common[@]}" "${single[@]}" --dependency=afterok:"$cmp" \
      --job-name=sonvera-merge-results "$0" merge-results)
    echo "submitted jobs $fp $mc $cmp $mr ($SHARDS shards, $CPUS processors a task);" \
      "the result will be $WORK/result.txt"
    ;;
  fingerprint)  # shard K of N fingerprints every N-th file into a cache of its own
    "$CLI" fingerprint --shard "$SLURM_ARRAY_TASK_ID/$SHARDS" \
      --db "$WORK/cache$SLURM_ARRAY_TASK_ID.db" "$LIST"
    ;;
  merge-caches)
    caches=()
    for k in $(seq 1 "$SHARDS"); do caches+=("$WORK/cache$k.db"); done
    "$CLI" merge-caches "$WORK/merged.db" "${caches[@]}"
    ;;
  compare)  # shard K of N compares its rows with all files, reading the merged cache only
    "$CLI" compare --shard "$SLURM_ARRAY_TASK_ID/$SHARDS" ${SIMILARITY:+--similarity "$SIMILARITY"} \
      --db "$WORK/merged.db" --out "$WORK/part$SLURM_ARRAY_TASK_ID" "$LIST"
    ;;
  merge-results)
    parts=()
    for k in $(seq 1 "$SHARDS"); do parts+=("$WORK/part$k"); done
    # Exit code 1 means "duplicates found", which is no failure of the job.
    "$CLI" merge-results "$WORK/result.txt" "${parts[@]}" || [ $? -eq 1 ]
    ;;
  *)
    echo "usage: LIST=... WORK=... SHARDS=N bash $0 submit" >&2
    exit 2
    ;;
esac
